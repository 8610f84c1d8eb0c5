/*
 * Appends everything to one string, so a value must be complete before the next field starts.
 */
#include "text/debug_record.hpp"

#include <utility>

namespace text {

std::string& DebugRecord::field(std::string_view name) {
    out_ += has_fields_ ? ", " : " { ";
    has_fields_ = true;
    out_ += name;
    out_ += ": ";
    return out_;
}

std::string DebugRecord::finish() {
    // Without fields no brace was opened.
    if (has_fields_) out_ += " }";
    has_fields_ = false;
    return std::move(out_);
}

}  // namespace text
