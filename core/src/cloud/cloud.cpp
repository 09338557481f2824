/*
 * Sends one GraphQL operation as a JSON POST and sorts whatever comes back into a value or an
 * exception. Transport failures, unreadable bodies and missing data become Error with a readable
 * text, while an error reported by the service becomes CloudError with its code and extra data.
 * The probe goes through the same HTTP client but reduces every outcome to true or false.
 */
#include "cloud/cloud.h"


namespace zelto::cloud {
namespace {

struct GqlError {
  std::string message;
  std::optional<nlohmann::json> extensions;
};

struct GqlResponse {
  std::optional<nlohmann::json> data;
  std::optional<std::vector<GqlError>> errors;
};

ZELTO_JSON_RECORD(GqlError, message, extensions)
ZELTO_JSON_RECORD(GqlResponse, data, errors)

[[noreturn]] void unreachable(const TransportError& error) {
  throw Error("Couldn't reach Zelto: " + describe_network_error(error));
}

CloudError cloud_error_from(const GqlError& first) {
  // Without extensions this is JSON null, so the object test below fails and the code stays
  // "ERROR"; a code that is not a string is passed over the same way.
  nlohmann::json extra = first.extensions.value_or(nullptr);
  std::string code = "ERROR";
  if (extra.is_object()) {
    const auto it = extra.find("code");
    if (it != extra.end() && it->is_string()) code = it->get<std::string>();
  }
  return CloudError(std::move(code), first.message, std::move(extra));
}

}  // namespace

CloudClient new_client(std::string endpoint, std::optional<std::string> token, const ClientTuning& tuning) {
  return CloudClient{std::move(endpoint), std::move(token), HttpClient({tuning.normal_timeout, tuning.ca_file}),
                     HttpClient({tuning.long_timeout, tuning.ca_file})};
}

// The base class is initialised first and copies the message, so moving it into message_
// afterwards is sound.
CloudError::CloudError(std::string code, std::string message, nlohmann::json extra)
    : std::runtime_error(message), code_(std::move(code)), message_(std::move(message)), extra_(std::move(extra)) {}

std::string CloudError::debug_string() const {
  return "CloudError { code: " + nlohmann::json(code_).dump() + ", message: " + nlohmann::json(message_).dump() +
         ", extra: " + extra_.dump() + " }";
}

nlohmann::json graphql_value(const CloudClient& client, std::string_view query, const nlohmann::json& variables,
                             bool long_client) {
  nlohmann::json envelope = nlohmann::json::object();
  envelope["query"] = query;
  envelope["variables"] = variables;
  std::string body;
  // dump() throws on text that is not valid UTF-8, so such a request fails here and nothing is
  // sent.
  try {
    body = envelope.dump();
  } catch (const nlohmann::json::exception&) {
    throw Error("Couldn't reach Zelto: the request holds text that is not valid UTF-8");
  }

  // The two clients differ only in their total time-out.
  const HttpClient& http = long_client ? client.http_long : client.http;
  HttpAnswer answer;
  try {
    answer = http.post_json(client.endpoint, body, client.token);
  } catch (const TransportError& e) {
    unreachable(e);
  }

  // The HTTP status only goes into the texts below: an answer with status 500 and a well-formed
  // body is still read for its errors or data.
  const std::string status = status_text(answer.status);
  if (answer.body_error) throw Error("Zelto answered badly (" + status + "): " + answer.body_error->what());
  GqlResponse response;
  try {
    response = json::from_text<GqlResponse>(answer.body);
  } catch (const std::exception& e) {
    throw Error("Zelto answered badly (" + status + "): " + e.what());
  }

  // Errors win over data: an answer carrying both is thrown as its first error, and the partial
  // data is dropped.
  if (response.errors && !response.errors->empty()) throw cloud_error_from(response.errors->front());
  if (!response.data || response.data->is_null()) throw Error("Zelto sent no data (" + status + ")");
  nlohmann::json& data = *response.data;
  // {"centre": {"id": "7"}} gives {"id": "7"}, and {"centre": null} gives null, since the check
  // above looks only at `data` itself. An object with no member or several is returned whole.
  if (data.is_object() && data.size() == 1) return std::move(data.begin().value());
  return std::move(data);
}

bool probe(const std::string& endpoint, std::chrono::milliseconds timeout, const std::string& ca_file) {
  try {
    HttpClient(HttpSettings{timeout, ca_file}).get_status(endpoint);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zelto::cloud
