#pragma once
// A learner API request as a handler sees it: method, raw target, headers, the peer's socket
// address, the route's decoded path parameters, the decoded JSON body (routes with one) and what
// the route's guard established.
// Lifetime: a Request refers to the connection's parsed message; it lives for one handler call.

#include <any>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/learner_auth.h"

namespace zelto::server {

namespace http = boost::beast::http;

using PathParams = std::vector<std::pair<std::string_view, std::string>>;

struct Request {
  Request(http::verb verb, std::string_view request_target, const http::fields& request_headers,
          boost::asio::ip::tcp::endpoint remote)
      : method(verb), target(request_target), headers(request_headers), peer(std::move(remote)) {}

  http::verb method;
  std::string_view target;  // as it arrived, query included
  const http::fields& headers;
  boost::asio::ip::tcp::endpoint peer;

  PathParams params;  // percent-decoded, one path segment each
  std::any body;      // the route's body record, decoded before the guard ran

  // Filled by the route's guard: the bearer rule's token, the learner, the session's owner.
  std::optional<std::string> bearer;
  std::optional<LearnerAuth> learner;
  std::optional<SessionOwner> owner;

  // The path without query.
  std::string_view path() const { return target.substr(0, target.find('?')); }
  // A parameter the route's pattern names (the empty text for a name it does not have).
  const std::string& param(std::string_view name) const;
  template <class T>
  const T& body_as() const {
    return std::any_cast<const T&>(body);
  }
};

}  // namespace zelto::server
