#pragma once
// The one formatter for floating-point numbers in JSON and texts: the shortest digits that
// read back to the same double. Whole numbers keep ".0" ("1.0"); plain decimal notation for
// decimal exponents from -5 to 16 ("0.00001", "1234.5"); otherwise an exponent without "+" or
// zero padding ("2.5e-6", "1e16"). Non-finite values give "NaN", "inf" and "-inf".

#include <cstddef>
#include <string>

namespace text {

// The longest text of a double ("-0.0000" and 17 digits, or 17 digits with "-", "." and "e-324").
inline constexpr std::size_t kMaxDoubleChars = 32;

std::string format_double(double v);
void append_double(std::string& out, double v);
// Writes the text of `v` at `out`, which has room for kMaxDoubleChars bytes, and returns the
// end of what it wrote (for writers that fill a buffer of their own).
char* write_double(char* out, double v) noexcept;

}  // namespace text
