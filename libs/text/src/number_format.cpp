#include "text/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/compile.h>
#include <fmt/format.h>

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
    // The shortest digits that read back to the same double, as significand * 10^exponent
    // without trailing zeros (fmt's own shortest-digits routine, the core of its formatter).
    const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(v));
    char digits[24];
    const int length = static_cast<int>(fmt::format_to(digits, FMT_COMPILE("{}"), decimal.significand) - digits);
    const int kk = decimal.exponent + length;  // position of the decimal point relative to the first digit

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
