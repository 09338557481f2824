#include "error_text.h"

#include "cloud/cloud.h"
#include "util/error.h"

namespace zelto::shell {

namespace {

std::string cloud_text(const cloud::CloudError& e) {
  return (e.code().empty() ? std::string("ERROR") : e.code()) + ": " + e.message();
}

}  // namespace

std::string error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cloud::CloudError& e) {
    return cloud_text(e);
  } catch (const Error& e) {
    // A service answer wrapped in context still reaches the front-end as the service's text.
    if (const auto* cloud_error = e.cause_as<cloud::CloudError>()) return cloud_text(*cloud_error);
    return e.outer();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace zelto::shell
