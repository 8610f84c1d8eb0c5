/*
 * Converts between UTF-8 and code points, classifies Unicode digits and white space, and parses
 * unsigned integers under a caller's limit. Both decoding functions go through decode_one, which
 * turns malformed input into U+FFFD and always consumes at least one byte, so their loops end. The
 * parsers read left to right and report the first failure they meet.
 */
#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace platform {
namespace {

struct Range {
    char32_t lo, hi;
};

// The ranges must be ascending and must not overlap, or the binary search in
// is_unicode_decimal_digit gives wrong answers.
constexpr Range kDecimalDigits[] = {
#include "unicode_tables.inc"
};

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at p; returns the code point (or U+FFFD) and advances p past
// the bytes consumed (one byte for an invalid lead, the maximal valid prefix otherwise).
char32_t decode_one(const unsigned char*& p, const unsigned char* end) {
    unsigned char b0 = *p++;
    if (b0 < 0x80) return b0;
    int need;
    char32_t cp;
    // Bounds for the second byte only; some leads narrow them below, and the loop restores the
    // full range for later bytes.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // A smaller second byte after 0xE0 would be an overlong form; a larger one after 0xED
        // would encode a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // The same idea for four bytes: 0xF0 excludes overlong forms, 0xF4 anything above
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < need; ++i) {
        // The offending byte is not consumed and is decoded afresh next time: E2 82 41 gives
        // U+FFFD, then 'A'.
        if (p == end || *p < lo || *p > hi) return kReplacement;
        cp = (cp << 6) | (*p & 0x3F);
        ++p;
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

}  // namespace

std::u32string utf8_to_code_points(std::string_view text) {
    std::u32string out;
    // Each code point uses at least one byte, so this is enough.
    out.reserve(text.size());
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    auto end = p + text.size();
    while (p != end) out.push_back(decode_one(p, end));
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them keeps the output
    // valid.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC.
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
    out.reserve(bytes.size());
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p != end) {
        auto start = p;
        char32_t cp = decode_one(p, end);
        // A genuine U+FFFD in the input decodes to the same value as a failure, so its three
        // source bytes tell them apart.
        if (cp == kReplacement && !(p - start == 3 && start[0] == 0xEF && start[1] == 0xBF && start[2] == 0xBD)) {
            append_utf8(out, kReplacement);
        } else {
            out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
        }
    }
    return out;
}

bool is_unicode_decimal_digit(char32_t cp) noexcept {
    if (cp < 0x80) return cp >= U'0' && cp <= U'9';
    // Finds the first range starting after cp; only the range before it can contain cp.
    auto it = std::upper_bound(std::begin(kDecimalDigits), std::end(kDecimalDigits), cp,
                               [](char32_t c, const Range& r) { return c < r.lo; });
    // cp lies below every range, and stepping back would leave the array.
    if (it == std::begin(kDecimalDigits)) return false;
    --it;
    return cp <= it->hi;
}

bool is_unicode_white_space(char32_t cp) noexcept {
    switch (cp) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
        case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000:
            return true;
        default:
            // The run of typographic spaces; U+200B, the zero width space, is just outside.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view int_error_text(IntError e) noexcept {
    switch (e) {
        case IntError::Empty: return "cannot parse integer from empty string";
        case IntError::InvalidDigit: return "invalid digit found in string";
        case IntError::PosOverflow: return "number too large to fit in target type";
    }
    return "invalid digit found in string";
}

Result<std::uint64_t, IntError> parse_decimal(std::string_view text, std::uint64_t max) noexcept {
    if (text.empty()) return err(IntError::Empty);
    std::string_view digits = text;
    if (digits.front() == '+') {
        // One leading plus is dropped; a second one fails as a digit.
        digits.remove_prefix(1);
        if (digits.empty()) return err(IntError::InvalidDigit);
    } else if (digits.size() == 1 && digits.front() == '-') {
        return err(IntError::InvalidDigit);
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return err(IntError::InvalidDigit);
        auto d = static_cast<std::uint64_t>(c - '0');
        // Tests whether value * 10 + d would exceed max before computing it. With max 255 and
        // value 25, digit 5 passes since 250 / 10 is 25, while digit 6 fails since 249 / 10 is 24.
        if (value > (max - d) / 10) return err(IntError::PosOverflow);
        value = value * 10 + d;
    }
    return value;
}

Result<std::uint64_t, IntError> parse_hex_digits(std::string_view digits, std::uint64_t max) noexcept {
    if (digits.empty()) return err(IntError::Empty);
    std::uint64_t value = 0;
    for (char c : digits) {
        // No sign is stripped here, unlike in parse_decimal.
        int d = hex_value(static_cast<unsigned char>(c));
        if (d < 0) return err(IntError::InvalidDigit);
        // The same test in base 16: with max 255, "ff" passes (240 / 16 is 15), but "100" fails at
        // its last digit, as 16 exceeds 15.
        if (value > (max - static_cast<std::uint64_t>(d)) / 16) return err(IntError::PosOverflow);
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return value;
}

}  // namespace platform
