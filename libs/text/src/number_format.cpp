#include "text/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace text {
namespace {

char* copy(char* out, const char* text, std::size_t n) noexcept {
    std::memcpy(out, text, n);
    return out + n;
}

}  // namespace

char* write_double(char* out, double v) noexcept {
    if (std::isnan(v)) return copy(out, "NaN", 3);
    if (std::isinf(v)) return v < 0 ? copy(out, "-inf", 4) : copy(out, "inf", 3);

    if (std::signbit(v)) *out++ = '-';
    // The shortest digits that read back to the same double: the scientific form of to_chars
    // without a precision, "d.ddde+XX", has them with no trailing zero. They are taken apart
    // into the digits and the position of the decimal point relative to the first digit.
    char scientific[kMaxDoubleChars];
    const char* const end =
        std::to_chars(scientific, scientific + sizeof scientific, std::fabs(v), std::chars_format::scientific).ptr;
    const char* const e =
        static_cast<const char*>(std::memchr(scientific, 'e', static_cast<std::size_t>(end - scientific)));
    char digits[24];
    digits[0] = scientific[0];
    int length = 1;
    if (e - scientific > 1) {  // "d.ddd"
        length += static_cast<int>(e - scientific - 2);
        std::memcpy(digits + 1, scientific + 2, static_cast<std::size_t>(length - 1));
    }
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    const int kk = exponent + 1;

    if (length <= kk && kk <= 16) {
        out = copy(out, digits, static_cast<std::size_t>(length));
        std::memset(out, '0', static_cast<std::size_t>(kk - length));
        out += kk - length;
        return copy(out, ".0", 2);
    }
    if (0 < kk && kk <= 16) {
        out = copy(out, digits, static_cast<std::size_t>(kk));
        *out++ = '.';
        return copy(out, digits + kk, static_cast<std::size_t>(length - kk));
    }
    if (-5 < kk && kk <= 0) {
        out = copy(out, "0.", 2);
        std::memset(out, '0', static_cast<std::size_t>(-kk));
        out += -kk;
        return copy(out, digits, static_cast<std::size_t>(length));
    }
    *out++ = digits[0];
    if (length > 1) {
        *out++ = '.';
        out = copy(out, digits + 1, static_cast<std::size_t>(length - 1));
    }
    *out++ = 'e';
    return std::to_chars(out, out + 8, kk - 1).ptr;
}

void append_double(std::string& out, double v) {
    char buf[kMaxDoubleChars];
    out.append(buf, write_double(buf, v));
}

std::string format_double(double v) {
    std::string s;
    append_double(s, v);
    return s;
}

}  // namespace text
