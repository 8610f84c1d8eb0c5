#pragma once
// The one formatter for floating-point numbers in JSON and texts: the shortest digits that
// read back to the same double. Whole numbers keep ".0" ("1.0"); plain decimal notation for
// decimal exponents from -5 to 16 ("0.00001", "1234.5"); otherwise an exponent without "+" or
// zero padding ("2.5e-6", "1e16"). Non-finite values give "NaN", "inf" and "-inf".

#include <string>

namespace platform {

std::string format_double(double v);
void append_double(std::string& out, double v);

}  // namespace platform
