#pragma once
// Bus addresses: a module by group and station, or one of the two broadcast addresses.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/result.hpp"

namespace vadu {

using Bytes = std::vector<std::uint8_t>;
// A list of 16-bit parameter words.
using Words = std::vector<std::uint16_t>;

struct BusAddr {
    enum class Kind : std::uint8_t { Module, AllUngrouped, All };

    Kind kind = Kind::Module;
    std::uint8_t group = 0;    // Module only
    std::uint8_t station = 0;  // Module only

    static constexpr BusAddr module(std::uint8_t g, std::uint8_t s) noexcept { return {Kind::Module, g, s}; }
    static constexpr BusAddr all_ungrouped() noexcept { return {Kind::AllUngrouped, 0, 0}; }
    static constexpr BusAddr all() noexcept { return {Kind::All, 0, 0}; }

    constexpr bool is_module() const noexcept { return kind == Kind::Module; }

    friend constexpr bool operator==(const BusAddr& a, const BusAddr& b) noexcept {
        return a.kind == b.kind && (a.kind != Kind::Module || (a.group == b.group && a.station == b.station));
    }
};

struct BusAddrHash {
    std::size_t operator()(const BusAddr& a) const noexcept {
        std::size_t v = static_cast<std::size_t>(a.kind) << 16;
        if (a.is_module()) v |= (static_cast<std::size_t>(a.group) << 8) | a.station;
        return std::hash<std::size_t>{}(v);
    }
};

enum class AddrParseError : std::uint8_t { Unparsable, OutOfRange };

// "Unable to parse the VADU address" / "Address segment out of range".
std::string_view fmt_addr_parse_error(AddrParseError e) noexcept;

// "gg:ss" in decimal; "0:0", "00:00", "64:0" give All; the parser never gives AllUngrouped.
errors::Result<BusAddr, AddrParseError> parse_bus_addr(std::string_view text);

// Two digits at least for each number: Module(5, 7) is "05:07", AllUngrouped "00:00", All "64:00".
std::string fmt_bus_addr(const BusAddr& a);

// Debug form used in task texts: "Module(0, 5)", "AllUngrouped", "All".
std::string debug_bus_addr(const BusAddr& a);

// The addressing part of a frame. This system never fills a device-type filter or parameter
// selectors, so a selector is its address alone.
struct Selector {
    BusAddr addr;
};

// The address bytes of a frame: Module(0, s) is s; Module(g, s) is 0x40 + g, s;
// AllUngrouped is 0x00; All is 0x40, 0x00.
Bytes encode_selector(const Selector& sel);

// The agent's scan order: stations 1 to 63 of the groups 0, 61, 62, 63; none after 63:63 and
// for any address outside the order.
std::optional<BusAddr> next_scan_addr(const BusAddr& a);

}  // namespace vadu
