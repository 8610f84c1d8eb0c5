#pragma once
// The value types in the fields of bus tasks: memory types, parameter numbers, bit numbers,
// parameter ranges and stop conditions.

#include <cstdint>
#include <string>
#include <string_view>

namespace vadu {

enum class MemType : std::uint8_t { Ram = 0, Eeprom = 1 };

// A parameter number, 0 to MAX_PARAMETER.
using Param = std::uint16_t;
// A bit number within a 16-bit parameter word, 0 to 15; bit 0 is the least significant.
using Bit = std::uint8_t;

inline constexpr Param MAX_PARAMETER = 16383;

// The parameters start up to but not including end; start < end <= MAX_PARAMETER + 1.
struct ParamRange {
    std::uint16_t start = 0;
    std::uint16_t end = 0;

    constexpr std::uint32_t length() const noexcept { return end > start ? end - start : 0; }
    constexpr bool is_empty() const noexcept { return start >= end; }
    friend constexpr bool operator==(const ParamRange&, const ParamRange&) = default;
};

enum class StopCondition : std::uint8_t { None = 0, NullByte = 1 };

// Debug texts: "Ram"/"Eeprom", "None"/"NullByte", "256..272".
std::string_view debug_mem_type(MemType m) noexcept;
std::string_view debug_stop_condition(StopCondition s) noexcept;
std::string debug_param_range(const ParamRange& r);

}  // namespace vadu
