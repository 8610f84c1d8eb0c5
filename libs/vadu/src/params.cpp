/*
 * Gives parameter types a short debug text; a value not tested for gets the other name.
 */
#include "vadu/params.hpp"

#include <fmt/format.h>

namespace vadu {

std::string_view debug_mem_type(MemType m) noexcept { return m == MemType::Eeprom ? "Eeprom" : "Ram"; }

std::string_view debug_stop_condition(StopCondition s) noexcept {
    return s == StopCondition::NullByte ? "NullByte" : "None";
}

// From 3 to 9 prints "3..9".
std::string debug_param_range(const ParamRange& r) { return fmt::format("{}..{}", r.start, r.end); }

}  // namespace vadu
