/*
 * Converts text between UTF-8, code points and Windows-1252, classifies code points and parses
 * unsigned integers. Reading UTF-8 goes through scan_one, so decoding, lossy copying, sequence
 * length and the search for the first bad byte agree on where an ill-formed sequence ends. Writing
 * single code points goes through append_utf8, which keeps the output well formed whatever number
 * it is given. The functions share constant tables but no mutable state, so they can be called in
 * any order.
 */
#include "text/text.hpp"

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <algorithm>
#include <array>
#include <iterator>

#include <boost/beast/core/string.hpp>

namespace text {
namespace {

// Both ends belong to the range.
struct Range {
    char32_t lo, hi;
};

// is_unicode_decimal_digit searches this by bisection, so the ranges must stay in ascending order
// and must not overlap.
constexpr Range kDecimalDigits[] = {
#include "unicode_tables.inc"
};

constexpr char32_t kReplacement = 0xFFFD;

// One UTF-8 sequence at the start of [p, end): its code point, how many bytes it takes, and
// whether it is well formed. An ill-formed one takes its maximal valid prefix (at least one
// byte) and stands for U+FFFD.
struct Scanned {
    char32_t cp;
    std::size_t length;
    bool valid;
};

// Reads *p at once, so p must not equal end. For E2 82 at the end of the input, 82 is accepted and
// the missing third byte gives length 2, one U+FFFD for both. For ED A0 80 the second byte is
// already refused, giving length 1; A0 and 80 then fail as first bytes, so three U+FFFD result.
Scanned scan_one(const unsigned char* p, const unsigned char* end) noexcept {
    const unsigned char b0 = *p;
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        // 80 to BF are continuation bytes, C0 and C1 could only begin overlong forms, and F5 to FF
        // would lie above U+10FFFF.
        return {kReplacement, 1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // The end test comes first so that p[i] is not read past the input. The length i leaves
        // out the offending byte, which the caller then scans afresh as a possible first byte.
        if (p + i == end || p[i] < lo || p[i] > hi) return {kReplacement, i, false};
        cp = (cp << 6) | (p[i] & 0x3F);
        // Only the second byte can have a narrowed range; the later ones take the full 80 to BF.
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, need + 1, true};
}

// Plain char may be signed, which would make bytes from 0x80 up negative and break the range
// comparisons.
const unsigned char* bytes_of(std::string_view s) noexcept { return reinterpret_cast<const unsigned char*>(s.data()); }

// The characters of the bytes 0x80 to 0x9F; every other byte is the character of its number.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

std::u32string utf8_to_code_points(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so this is enough for any input.
    out.reserve(text.size());
    auto p = bytes_of(text);
    const auto end = p + text.size();
    while (p != end) {
        const Scanned one = scan_one(p, end);
        out.push_back(one.cp);
        p += one.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and numbers above U+10FFFF have no UTF-8 form. As an example of the split below,
    // U+20AC takes three bytes: E0 | 2, 80 | 02 and 80 | 2C, which is E2 82 AC.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string code_points_to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) append_utf8(out, cp);
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    auto p = bytes_of(bytes);
    const auto end = p + bytes.size();
    while (p != end) {
        const Scanned one = scan_one(p, end);
        if (one.valid) {
            out.append(reinterpret_cast<const char*>(p), one.length);
        } else {
            append_utf8(out, kReplacement);
        }
        p += one.length;
    }
    return out;
}

// Looks at the first sequence alone; 0 means either empty input or an ill-formed start.
std::size_t utf8_sequence_length(std::string_view bytes) noexcept {
    if (bytes.empty()) return 0;
    const Scanned one = scan_one(bytes_of(bytes), bytes_of(bytes) + bytes.size());
    return one.valid ? one.length : 0;
}

std::size_t first_invalid_utf8(std::string_view bytes) noexcept {
    const auto begin = bytes_of(bytes);
    const auto end = begin + bytes.size();
    for (auto p = begin; p != end;) {
        // ASCII bytes are valid by themselves and skip the full scan.
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const Scanned one = scan_one(p, end);
        if (!one.valid) return static_cast<std::size_t>(p - begin);
        p += one.length;
    }
    return std::string_view::npos;
}

char32_t windows1252_code_point(std::uint8_t byte) noexcept {
    return byte >= 0x80 && byte <= 0x9F ? kWindows1252High[byte - 0x80] : static_cast<char32_t>(byte);
}

// Code points 80 to 9F must go through the table rather than map to themselves: U+0081 is found at
// index 1 and gives 0x81, but U+0080 is absent and gives nullopt, because byte 0x80 belongs to
// U+20AC.
std::optional<std::uint8_t> windows1252_byte(char32_t c) noexcept {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i) {
        if (kWindows1252High[i] == c) return static_cast<std::uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

std::string windows1252_to_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Copies a run of ASCII bytes, possibly empty, in one piece, then converts the one high
        // byte that stopped it, if there is one.
        const std::size_t run = i;
        while (i < bytes.size() && bytes[i] < 0x80) ++i;
        out.append(reinterpret_cast<const char*>(bytes.data() + run), i - run);
        if (i < bytes.size()) append_utf8(out, windows1252_code_point(bytes[i++]));
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept { return boost::beast::iequals(a, b); }

// The result views the caller's characters, so it lives no longer than they do. Line breaks are
// kept.
std::string_view trim_blanks(std::string_view s) noexcept {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool is_unicode_decimal_digit(char32_t cp) noexcept {
    if (cp < 0x80) return cp >= U'0' && cp <= U'9';
    // Finds the first range that starts above cp; only the range before it can contain cp. If
    // there is none before it, cp lies below the whole table.
    auto it = std::upper_bound(std::begin(kDecimalDigits), std::end(kDecimalDigits), cp,
                               [](char32_t c, const Range& r) { return c < r.lo; });
    if (it == std::begin(kDecimalDigits)) return false;
    --it;
    return cp <= it->hi;
}

bool is_unicode_white_space(char32_t cp) noexcept {
    switch (cp) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view int_error_text(IntError e) noexcept {
    switch (e) {
        case IntError::Empty:
            return "cannot parse integer from empty string";
        case IntError::InvalidDigit:
            return "invalid digit found in string";
        case IntError::PosOverflow:
            return "number too large to fit in target type";
    }
    // Reached only for a value that is none of the enumerators.
    return "invalid digit found in string";
}

// Works from the left and reports the first failure: with max 255, "999a" overflows at its third
// digit before the letter is seen. One leading plus is skipped; a minus before digits fails the
// digit check.
errors::Result<std::uint64_t, IntError> parse_decimal(std::string_view text, std::uint64_t max) noexcept {
    if (text.empty()) return errors::err(IntError::Empty);
    std::string_view digits = text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty()) return errors::err(IntError::InvalidDigit);
    } else if (digits.size() == 1 && digits.front() == '-') {
        return errors::err(IntError::InvalidDigit);
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return errors::err(IntError::InvalidDigit);
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests value * 10 + d > max without computing a sum that could wrap. With max 255 and
        // value 25, digit 5 passes as 250 / 10 is 25, while digit 6 fails as 249 / 10 is 24. The
        // subtraction needs max to be at least 9.
        if (value > (max - d) / 10) return errors::err(IntError::PosOverflow);
        value = value * 10 + d;
    }
    return value;
}

// Takes bare digits: unlike parse_decimal, it skips no leading plus.
errors::Result<std::uint64_t, IntError> parse_hex_digits(std::string_view digits, std::uint64_t max) noexcept {
    if (digits.empty()) return errors::err(IntError::Empty);
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = hex_value(static_cast<unsigned char>(c));
        if (d < 0) return errors::err(IntError::InvalidDigit);
        // The same rearranged test in base 16, needing max to be at least 15. With max 255, "FF"
        // passes as 240 / 16 is 15, and "100" fails at its last digit as 16 exceeds 255 / 16.
        if (value > (max - static_cast<std::uint64_t>(d)) / 16) return errors::err(IntError::PosOverflow);
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return value;
}

}  // namespace text
