/*
 * Turns bus addresses into and out of their forms: typed text, display and debug text, selector
 * bytes of a frame, and the next stop of an address scan. Each function works on its arguments
 * alone and shares no state. The kind of an address decides its form, and group and station are
 * used for modules only. Parsing reports failure as an AddrParseError, for which there is a
 * display text.
 */
#include "vadu/bus_addr.hpp"

#include <array>

#include <fmt/format.h>

#include "matching.hpp"

namespace vadu {

std::string_view fmt_addr_parse_error(AddrParseError e) noexcept {
    return e == AddrParseError::OutOfRange ? "Address segment out of range" : "Unable to parse the VADU address";
}

errors::Result<BusAddr, AddrParseError> parse_bus_addr(std::string_view text) {
    // The whole text is two runs of decimal digits joined by one colon.
    const std::u32string cps = text::utf8_to_code_points(text);
    const std::u32string_view t = cps;
    const std::size_t g_len = detail::digit_run(t, 0);
    // The size test comes before t[g_len], so a text of digits without a colon is refused rather
    // than read past its end.
    if (g_len == 0 || g_len >= t.size() || t[g_len] != U':') return errors::err(AddrParseError::Unparsable);
    const std::size_t s_len = detail::digit_run(t, g_len + 1);
    if (s_len == 0 || g_len + 1 + s_len != t.size()) return errors::err(AddrParseError::Unparsable);

    // A digit of another script matches the pattern but not the conversion.
    const auto g = detail::to_unsigned<std::uint8_t>(t.substr(0, g_len));
    const auto s = detail::to_unsigned<std::uint8_t>(t.substr(g_len + 1));
    if (!g || !s) return errors::err(AddrParseError::Unparsable);

    // Tested before the module range, since 0:0 would pass there as a module and 64:0 would be out
    // of range. Both spellings give All, so parsing does not yield AllUngrouped.
    if (*s == 0 && (*g == 0 || *g == 64)) return BusAddr::all();
    if (*g < 64 && *s < 64) return BusAddr::module(*g, *s);
    return errors::err(AddrParseError::OutOfRange);
}

std::string fmt_bus_addr(const BusAddr& a) {
    switch (a.kind) {
        case BusAddr::Kind::Module:
            return fmt::format("{:02}:{:02}", a.group, a.station);
        case BusAddr::Kind::AllUngrouped:
            return "00:00";
        case BusAddr::Kind::All:
            return "64:00";
    }
    return "00:00";
}

std::string debug_bus_addr(const BusAddr& a) {
    switch (a.kind) {
        case BusAddr::Kind::Module:
            return fmt::format("Module({}, {})", a.group, a.station);
        case BusAddr::Kind::AllUngrouped:
            return "AllUngrouped";
        case BusAddr::Kind::All:
            return "All";
    }
    return "All";
}

// Group 0 is sent as the station byte alone, other groups as two bytes: 0:5 gives 05, and 5:7
// gives 45 07 in hexadecimal.
Bytes encode_selector(const Selector& sel) {
    const BusAddr& a = sel.addr;
    switch (a.kind) {
        case BusAddr::Kind::Module:
            if (a.group == 0) return {a.station};
            // A group above 63 only comes from outside; it wraps rather than stops anything.
            return {static_cast<std::uint8_t>(0x40 + a.group), a.station};
        case BusAddr::Kind::AllUngrouped:
            return {0x00};
        case BusAddr::Kind::All:
            return {0x40, 0x00};
    }
    return {0x00};
}

// Steps through stations 1 to 63 of the groups in kGroups: 0:1 leads to 0:2, 0:63 to 61:1, and
// 63:63 ends the scan with nullopt. Station 0, other groups and broadcast addresses end it too.
std::optional<BusAddr> next_scan_addr(const BusAddr& a) {
    static constexpr std::array<std::uint8_t, 4> kGroups = {0, 61, 62, 63};
    if (!a.is_module()) return std::nullopt;
    for (std::size_t i = 0; i < kGroups.size(); ++i) {
        if (a.group != kGroups[i]) continue;
        if (a.station >= 1 && a.station <= 62) return BusAddr::module(a.group, a.station + 1);
        if (a.station == 63 && i + 1 < kGroups.size()) return BusAddr::module(kGroups[i + 1], 1);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vadu
