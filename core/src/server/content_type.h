#pragma once
// Content types by file extension, shared by the picture folder and the embedded web app.
// Thread contract: a pure lookup in constant data.

#include <string_view>

namespace zelto::server {

// The type of the file name's extension (text after the last "." of the last "/"-segment,
// compared without regard to ASCII case); "application/octet-stream" when unknown or absent.
std::string_view content_type_for(std::string_view path);

}  // namespace zelto::server
