#pragma once

#include <string_view>

namespace vadu_server {

// The OpenAPI document that GET /api serves, byte for byte as libs/vadu_server/api/openapi.yaml
// was when the program was built. A view of a constant in the executable: valid for the life of
// the process, the same bytes on every call.
std::string_view api_document() noexcept;

}  // namespace vadu_server
