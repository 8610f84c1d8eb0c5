#pragma once
// The debug form of a record with named fields, "Name { field: value, other: value }", as the
// traces and test texts show a task, a window mode or a command: written one field at a time.

#include <concepts>
#include <string>
#include <string_view>

namespace text {

class DebugRecord {
public:
    explicit DebugRecord(std::string_view name) : out_(name) {}

    // Starts the next field (" { " before the first, ", " before the others, then "name: ")
    // and gives the text that its value is to be appended to.
    std::string& field(std::string_view name);

    DebugRecord& field(std::string_view name, std::string_view value) {
        field(name) += value;
        return *this;
    }
    // "true" or "false".
    DebugRecord& flag(std::string_view name, bool value) { return field(name, value ? "true" : "false"); }
    // In decimal.
    template <std::integral T>
    DebugRecord& number(std::string_view name, T value) {
        field(name) += std::to_string(value);
        return *this;
    }

    // The whole text, " }" after the last field; a record without fields is its name alone.
    // The record is spent.
    std::string finish();

private:
    std::string out_;
    bool has_fields_ = false;
};

}  // namespace text
