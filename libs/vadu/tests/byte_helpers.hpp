#pragma once
// Bytes as the tests write them: from spaced hex digits ("C0 05 BC") and as plain text.

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "vadu/bus_protocol.hpp"

namespace vadu_tests {

inline vadu::Bytes hex(std::string_view spaced) {
    vadu::Bytes out;
    std::istringstream in{std::string(spaced)};
    std::string byte;
    while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline std::string str(const vadu::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace vadu_tests
