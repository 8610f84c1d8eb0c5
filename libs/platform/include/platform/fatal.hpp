#pragma once
// A broken internal invariant stops the program with a fixed message. Input from outside
// never gets here: it yields an error value instead.

#include <string_view>

namespace platform {

[[noreturn]] void fatal(std::string_view message) noexcept;

}  // namespace platform
