/*
 * Performs blocking HTTP exchanges through libcurl, with a fresh easy handle for each call. The
 * request methods take a handle that carries the shared settings, add their own options and
 * callbacks, run it, then read the status. That status is the dividing line: zero means no answer
 * arrived and raises TransportError, while a later failure is reported inside the answer where the
 * result has a place for it. The collecting callbacks stop a transfer by returning 0 and leave a
 * mark in their sink, so a deliberate stop can be told from a network failure.
 */
#include "cloud/http.h"

#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

namespace zelto::cloud {
namespace {

// A pack download is the largest answer; this bound only stops a runaway body from
// exhausting memory.
constexpr std::size_t kMaxBodyBytes = std::size_t{256} << 20;

struct EasyDeleter {
  void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void ensure_global_init() {
  static std::once_flag once;
  // Concurrent first callers wait here until initialisation has finished, because curl_global_init
  // is not thread-safe in every libcurl build.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fputs("http client: libcurl could not be initialised\n", stderr);
      std::abort();
    }
  });
}

// Certificate and TLS faults are grouped with failed connections, so describe_network_error words
// a rejected certificate as "no internet connection".
TransportError::Kind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportError::Kind::TimedOut;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
      return TransportError::Kind::Connect;
    default:
      return TransportError::Kind::Other;
  }
}

TransportError to_error(CURL* h, CURLcode code, const char* detail) {
  // libcurl's own message is more specific when it wrote one. start_request clears the first byte,
  // so an empty buffer reliably means falling back to the generic text for the code.
  std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  long os_error = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
  // A socket that timed out in the kernel is a time-out too, whatever code libcurl chose.
  const auto kind = os_error == ETIMEDOUT ? TransportError::Kind::TimedOut : kind_of(code);
  return {kind, text};
}

// Anything below a space (CR and LF among them) or DEL could split or forge a header line.
bool usable_header_value(std::string_view value) {
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
  // fail the test against 0x20. An empty value passes.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

struct BodySink {
  std::string body;
  bool too_large = false;
};

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const size_t n = size * count;
  // Tested before appending, so the body never grows past 256 << 20 = 268,435,456 bytes; landing
  // exactly on the bound is accepted. Returning 0 for a chunk with data makes libcurl fail with a
  // write error, and too_large keeps the real cause for post_json.
  if (sink->body.size() + n > kMaxBodyBytes) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// A bounded GET: the header callback decides at the end of the final header block whether the
// body is wanted at all, the write callback keeps it within the bound.
struct BoundedSink {
  CURL* handle = nullptr;
  std::size_t max_bytes = 0;
  BoundedAnswer::Body refused = BoundedAnswer::Body::Read;
  std::string body;
};

// libcurl calls this once for each header line. Returning n lets the transfer go on; returning 0
// aborts it before the body is delivered.
size_t check_headers(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BoundedSink*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // Only the blank line that closes a header block is of interest, since the status and stated
  // length are both known by then.
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return n;  // an interim 1xx block; the final one follows
  if (status > 299) {
    sink->refused = BoundedAnswer::Body::NotRead;
    return 0;
  }
  // The length stays negative when the server states none, and collect_bounded then has to enforce
  // the limit. With max_bytes 1000, a stated 1000 goes on and 1001 is refused here.
  curl_off_t length = -1;
  curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length >= 0 && static_cast<std::uint64_t>(length) > sink->max_bytes) {
    sink->refused = BoundedAnswer::Body::TooBig;
    return 0;
  }
  return n;
}

size_t collect_bounded(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BoundedSink*>(user);
  const size_t n = size * count;
  // With max_bytes 10 and 8 bytes held, a chunk of 2 fits, while a chunk of 3 is dropped whole and
  // marks the answer TooBig.
  if (sink->body.size() + n > sink->max_bytes) {
    sink->refused = BoundedAnswer::Body::TooBig;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

size_t refuse_body(char*, size_t, size_t, void*) { return 0; }

// One easy handle with the settings every exchange shares. `errors` must outlive the handle's use.
Easy start_request(const HttpSettings& settings, const std::string& url,
                   std::array<char, CURL_ERROR_SIZE>& errors) {
  ensure_global_init();
  Easy easy(curl_easy_init());
  if (!easy) throw TransportError(TransportError::Kind::Other, "http client could not start a request");
  errors[0] = '\0';
  CURL* h = easy.get();
  // libcurl keeps this pointer and copies nothing, so callers declare the array before the handle:
  // locals are destroyed in reverse order, which cleans up the handle first.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errors.data());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Stops libcurl from using signals for its time-outs, which do not mix with several threads
  // making requests at once.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // This limit spans the whole transfer, body included. libcurl reads 0 as no limit.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
  // A 3xx therefore comes back to the caller as an ordinary status, which get_bounded reports as
  // NotRead.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Other schemes that libcurl may support, such as file or ftp, are refused.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name in the URL, on top of the chain
  // check above.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file.c_str());
  return easy;
}

// Gives 0 when no status was received, which the request methods take as the sign that no answer
// came.
long response_code(CURL* h) {
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

struct Phrase {
  long code;
  const char* text;
};

constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// An unusable libcurl aborts the program here, before any request is made.
HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) { ensure_global_init(); }

HttpAnswer HttpClient::post_json(const std::string& url, const std::string& body,
                                 const std::optional<std::string>& bearer) const {
  if (bearer && !usable_header_value(*bearer)) {
    throw TransportError(TransportError::Kind::Other,
                         "the sign-in token holds characters that cannot be sent in a header");
  }
  std::array<char, CURL_ERROR_SIZE> errors{};
  Easy easy = start_request(settings_, url, errors);
  CURL* h = easy.get();

  // curl_slist_append returns the head of the list, which stays the same once there is an entry,
  // or null on failure without freeing the list. So `headers` can take ownership after the first
  // append and still free everything if a later one fails. libcurl does not copy the list, so it
  // must outlive the transfer.
  curl_slist* raw = curl_slist_append(nullptr, "content-type: application/json");
  Slist headers(raw);
  // An empty Expect stops libcurl's 100-continue wait on large bodies.
  if (raw) raw = curl_slist_append(raw, "Expect:");
  std::string authorization;
  // Skipping this when raw is null keeps a failed append from starting a new list that `headers`
  // would not own.
  if (raw && bearer) {
    authorization = "authorization: Bearer " + *bearer;
    raw = curl_slist_append(raw, authorization.c_str());
  }
  if (!raw) throw TransportError(TransportError::Kind::Other, "http client could not build the headers");

  BodySink sink;
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl reads straight from the caller's string during the transfer. The explicit size on the
  // next line lets the body hold zero bytes.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  const CURLcode code = curl_easy_perform(h);
  HttpAnswer answer;
  answer.status = response_code(h);
  if (code != CURLE_OK) {
    // A time-out before any status throws. A time-out after a 200 returns status 200 with
    // body_error set and whatever part of the body had arrived, so callers must look at body_error
    // before using the body.
    if (answer.status == 0) throw to_error(h, code, errors.data());
    answer.body_error = sink.too_large
                            ? TransportError(TransportError::Kind::Other, "the answer is too large")
                            : to_error(h, code, errors.data());
  }
  answer.body = std::move(sink.body);
  return answer;
}

long HttpClient::get_status(const std::string& url) const {
  std::array<char, CURL_ERROR_SIZE> errors{};
  Easy easy = start_request(settings_, url, errors);
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // Refusing the first body byte ends the exchange as soon as the status is known.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, refuse_body);
  const CURLcode code = curl_easy_perform(h);
  const long status = response_code(h);
  // A refused body makes the transfer end in a write error, so `code` is ignored once a status
  // exists. If libcurl reports success without a status, a receive error stands in so that the
  // exception describes a failure.
  if (status == 0) throw to_error(h, code == CURLE_OK ? CURLE_RECV_ERROR : code, errors.data());
  return status;
}

BoundedAnswer HttpClient::get_bounded(const std::string& url, std::size_t max_bytes) const {
  std::array<char, CURL_ERROR_SIZE> errors{};
  Easy easy = start_request(settings_, url, errors);
  CURL* h = easy.get();
  BoundedSink sink;
  // check_headers queries this handle in the middle of the transfer, and both callbacks write to
  // this local sink.
  sink.handle = h;
  sink.max_bytes = max_bytes;
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, check_headers);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_bounded);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(h);
  BoundedAnswer answer;
  answer.status = response_code(h);
  if (answer.status == 0) throw to_error(h, code == CURLE_OK ? CURLE_RECV_ERROR : code, errors.data());
  // The order matters: a callback that refuses also makes libcurl report an error, so `code` is
  // tested last. A 404 gives NotRead, a 200 over the bound gives TooBig, and a 200 cut off midway
  // gives Failed with an empty body.
  if (answer.status < 200 || answer.status > 299) {
    answer.outcome = BoundedAnswer::Body::NotRead;
  } else if (sink.refused != BoundedAnswer::Body::Read) {
    answer.outcome = sink.refused;
  } else if (code != CURLE_OK) {
    answer.outcome = BoundedAnswer::Body::Failed;
  } else {
    answer.outcome = BoundedAnswer::Body::Read;
    answer.body = std::move(sink.body);
  }
  return answer;
}

std::string describe_network_error(const TransportError& error) {
  switch (error.kind()) {
    case TransportError::Kind::TimedOut:
      return "it took too long";
    case TransportError::Kind::Connect:
      return "no internet connection";
    case TransportError::Kind::Other:
      break;
  }
  return error.what();
}

// 404 gives "404 Not Found", while 299, which has no row in the table, gives "299 <unknown status
// code>".
std::string status_text(long status) {
  for (const auto& phrase : kPhrases) {
    if (phrase.code == status) return std::to_string(status) + " " + phrase.text;
  }
  return std::to_string(status) + " <unknown status code>";
}

}  // namespace zelto::cloud
