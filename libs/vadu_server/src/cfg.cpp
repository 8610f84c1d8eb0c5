/*
 * Parses a cfg text into parameter writes and puts them into sending order. The bytes are decoded
 * to code points, then one loop looks at the current character and consumes a separator, a
 * comment, a block start or a value. Its state is the current memory type and position, which a
 * block start sets and each value advances. Once the text is read to its end without an error, a
 * raw text returns its writes as they stand, while any other goes through reorder. Errors are
 * returned as CfgError values, and to_string gives their text.
 */
#include "cfg.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <ostream>

#include "text/text.hpp"

namespace vadu_server {

using errors::err;
using errors::Result;
using vadu::MemType;

namespace {

constexpr char32_t kBom = 0xFEFF;

// Narrower than the Unicode white space that is_raw skips: a no-break space before "#@raw" does
// not hide the marker there, but parse_cfg then refuses it as an unexpected character.
bool is_separator(char32_t c) noexcept { return c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' || c == U' '; }

bool is_hex(char32_t c) noexcept { return text::is_ascii_hex_digit(c); }

// Four hexadecimal code points starting at p, or nothing when one of them is not a digit.
std::optional<std::uint16_t> hex4(const char32_t* p) noexcept {
    // The caller must make sure that four code points can be read. Four digits fill 16 bits
    // exactly, so the final cast loses nothing: "12AB" goes 0x1, 0x12, 0x12A, 0x12AB.
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = text::hex_value(p[i]);
        if (d < 0) return std::nullopt;
        v = (v << 4) | static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(v);
}

std::string utf8(std::u32string_view cps) { return text::code_points_to_utf8(cps); }

// After the leading U+FEFF and then the leading white space, "#@raw" (case counts).
bool is_raw(std::u32string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && text[i] == kBom) ++i;
    while (i < text.size() && text::is_unicode_white_space(text[i])) ++i;
    // When i has reached the end, substr gives an empty view, so an empty or blank text is not
    // raw. Only five characters are compared, so "#@rawdata" counts as raw too.
    return text.substr(i, 5) == U"#@raw";
}

// The order in which the held-back parameters are written at the end.
constexpr std::array<vadu::Param, 5> kHeldBack = {128, 18, 17, 1, 0};

// Writes (18, 5), (3, 7), (0, 1), all RAM, become (18, 0), (3, 7), (18, 5), (0, 1), (0, 0xFFFF).
std::vector<CfgWrite> reorder(const std::vector<CfgWrite>& writes) {
    // Slot k belongs to the number kHeldBack[k]. Walking the slots in index order therefore gives
    // the fixed final order, wherever the writes stood in the text.
    std::array<std::optional<CfgWrite>, kHeldBack.size()> held;
    std::vector<CfgWrite> out;
    out.reserve(writes.size() + 2);
    bool wrote_18 = false;
    for (const CfgWrite& w : writes) {
        bool kept_back = false;
        for (std::size_t k = 0; k < kHeldBack.size(); ++k) {
            if (w.param == kHeldBack[k]) {
                held[k] = w;  // a later write of the same number replaces an earlier one
                kept_back = true;
                if (w.param == 18) wrote_18 = true;
            }
        }
        if (!kept_back) out.push_back(w);
    }
    std::vector<CfgWrite> result;
    result.reserve(out.size() + kHeldBack.size() + 2);
    // Goes to RAM even when the held write of 18 is for EEPROM, and comes before every other
    // write.
    if (wrote_18) result.push_back({18, 0x0000, MemType::Ram});
    result.insert(result.end(), out.begin(), out.end());
    for (const auto& h : held)
        if (h) result.push_back(*h);
    // Added even when the text never writes parameter 0; if it does, this one follows the text's
    // own.
    result.push_back({0, 0xFFFF, MemType::Ram});
    return result;
}

}  // namespace

std::string debug_cfg_write(const CfgWrite& w) {
    // Large enough: even a ten-digit parameter number gives only 28 characters and the terminator.
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%u, %s, 0x%04X)", static_cast<unsigned>(w.param),
                  w.mem_type == MemType::Ram ? "Ram" : "Eeprom", static_cast<unsigned>(w.value));
    return buf;
}

std::ostream& operator<<(std::ostream& os, const CfgWrite& w) { return os << debug_cfg_write(w); }

std::string to_string(const CfgError& e) {
    switch (e.kind) {
        case CfgError::Kind::SyntaxError:
            return "Cfg parsing error: " + e.message;
        case CfgError::Kind::ParamPointerOutOfBounds:
            return "Cfg error: Parameter pointer out of bounds";
        case CfgError::Kind::EmptyCfg:
            return "Cfg error: Empty cfg";
    }
    return "Cfg error: Empty cfg";
}

std::ostream& operator<<(std::ostream& os, const CfgError& e) { return os << to_string(e); }

Result<std::vector<CfgWrite>, CfgError> parse_cfg(std::string_view bytes) {
    // From here on, indexes count code points and not bytes, so the error messages quote whole
    // characters.
    const std::u32string text = text::utf8_to_code_points(bytes);
    // Settled before the loop, which skips the marker like any other comment.
    const bool raw = is_raw(text);

    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == kBom) ++i;

    std::optional<MemType> mem_type;  // none until the first block letter
    std::uint32_t position = 0;       // may pass MAX_PARAMETER; checked when a value comes
    std::vector<CfgWrite> writes;

    while (i < n) {
        const char32_t c = text[i];
        if (is_separator(c)) {
            ++i;
        } else if (c == U'#') {
            while (i < n && text[i] != U'\n') ++i;
            if (i < n) ++i;  // the line feed belongs to the comment
        } else if (c == U'P' || c == U'p' || c == U'R' || c == U'r') {
            // Ensures that hex4 can read the four code points after the letter. With "P00" at the
            // end of the text only two are left, which is reported as the end of the text and not
            // as a bad digit.
            if (n - i - 1 < 4) return err(CfgError::syntax("EOF encountered while reading parameter position"));
            const auto addr = hex4(&text[i + 1]);
            if (!addr) {
                return err(CfgError::syntax("Failed to parse parameter position: " +
                                            utf8(std::u32string_view(text).substr(i, 5))));
            }
            if (*addr > vadu::MAX_PARAMETER) return err(CfgError::param_pointer_out_of_bounds());
            mem_type = (c == U'P' || c == U'p') ? MemType::Eeprom : MemType::Ram;
            position = *addr;
            i += 5;
        } else if (is_hex(c)) {
            // The current character is already the first digit, so three more are enough.
            if (n - i - 1 < 3) return err(CfgError::syntax("EOF encountered while reading parameter value"));
            const auto value = hex4(&text[i]);
            if (!value) {
                return err(CfgError::syntax("Failed to parse parameter value: " +
                                            utf8(std::u32string_view(text).substr(i, 4))));
            }
            if (!mem_type) return err(CfgError::syntax("Encountered parameter value before parameter position"));
            // Tested when a value arrives and not when the position advances, so a block may end
            // exactly at MAX_PARAMETER. A further value in that block is the error.
            if (position > vadu::MAX_PARAMETER) return err(CfgError::param_pointer_out_of_bounds());
            writes.push_back({static_cast<vadu::Param>(position), *value, *mem_type});
            ++position;
            i += 4;
        } else {
            return err(CfgError::syntax("Unexpected character: '" + utf8(std::u32string_view(&text[i], 1)) + "'"));
        }
    }

    // Reached only when the whole text was readable, so a syntax error takes precedence. A block
    // start without values, such as "P0000", also ends here.
    if (writes.empty()) return err(CfgError::empty_cfg());
    if (raw) return writes;
    return reorder(writes);
}

}  // namespace vadu_server
