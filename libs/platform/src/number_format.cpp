/*
 * Writes a double with the shortest digits that read back to the same value. to_chars supplies
 * digits and exponent, and the code lays them out as a plain decimal or, for very large or small
 * values, with an exponent. A plain decimal always has a fraction, so 1 reads "1.0".
 */
#include "platform/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace platform {

void append_double(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    // Shortest round-trip digits in the form d[.ddd]e(+|-)XX.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // Taking the sign from the text, not by comparing with zero, keeps -0.0 as "-0.0".
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') digits.push_back(c);
    }
    int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // position of the decimal point relative to the first digit

    // Whole numbers: 1e15 has one digit and kk 16, so 15 zeros follow; 1e16 has kk 17 and takes
    // the exponent form.
    if (length <= kk && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else if (0 < kk && kk <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        // 0.000025 has digits 25 and kk -4, so four zeros precede them.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (length > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out += std::to_string(kk - 1);
    }
}

std::string format_double(double v) {
    std::string s;
    append_double(s, v);
    return s;
}

}  // namespace platform
