#pragma once
// The learner API's routes as a table of data (method, path pattern, handler, guard, body), and
// the matching of a request path against it.
// Thread contract: a Router is immutable after construction and shared by every connection.

#include <any>
#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/verb.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/record.h"
#include "server/reply.h"
#include "server/request.h"
#include "util/json.h"

namespace zelto::server {

namespace asio = boost::asio;

using Handler = asio::awaitable<Reply> (*)(App& app, Request& request);

// What runs before the handler. OwnSession checks the path parameter "id".
enum class Guard { None, Centre, Bearer, Learner, OwnSession };

// Decodes a request body (the whole text) into the route's record; throws json::DecodeError for
// a body of the wrong shape.
using BodyDecoder = std::any (*)(std::string_view text);

template <class T>
std::any json_body(std::string_view text) {
  return json::from_text<T>(text);
}

struct Route {
  http::verb method;
  std::string_view path;  // "/api/sessions/:id/q/:qid": ":name" stands for one segment
  Handler handler;
  Guard guard = Guard::None;
  BodyDecoder body = nullptr;  // null: the route takes no body and ignores any
};

class Router {
 public:
  explicit Router(std::span<const Route> routes);

  struct Match {
    const Route* route = nullptr;  // null when no route of this method has the path
    PathParams params;
    // When the path is known but not for this method: the value of the "allow" header.
    std::optional<std::string> allow;
  };

  // Matches the raw path (percent-escapes intact; parameters are decoded). HEAD matches GET
  // routes. A parameter with an invalid escape or that is not UTF-8 once decoded matches nothing.
  Match match(http::verb method, std::string_view path) const;

 private:
  struct Compiled {
    const Route* route;
    std::vector<std::string_view> segments;  // ":name" marks a parameter
  };
  std::vector<Compiled> routes_;
};

// Percent-decodes `text`; nothing for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace zelto::server
