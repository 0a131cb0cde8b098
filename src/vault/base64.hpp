// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvu::vault {

std::string base64_encode(std::string_view bytes);

// Encodes everything readable from `fd`, reading in blocks so the file's
// bytes never sit in memory whole beside their encoding.
Result<std::string> base64_encode_fd(int fd);

}  // namespace norvu::vault
