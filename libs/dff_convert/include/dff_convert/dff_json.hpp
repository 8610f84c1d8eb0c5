#pragma once
// The JSON form of a DFF tree, as the form view of the web interface reads it.
//
// One object per node with the members "Name" (only when the name is not empty), "Type", one
// member per property and "Children"; nlohmann::json keeps object members sorted by the bytes of
// their keys. Write the result with text::json_text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dff_convert/dff_node.hpp"
#include "errors/result.hpp"

namespace dff_convert {

enum class DffJsonError : std::uint8_t {
    IntegerOutOfRange,  // an Integer outside both the signed and the unsigned 64-bit range
};

// "integer outside the 64-bit range"
std::string_view to_string(DffJsonError error) noexcept;

errors::Result<nlohmann::json, DffJsonError> dff_node_to_json(const DffNode& node);

// The same JSON form written straight as compact text: exactly the bytes of
// text::json_text(dff_node_to_json(node)), without building the JSON value in between.
// `file_size`, the size of the DFF file the tree was read from, lets the text be reserved once
// up front; without it the text grows as it is written.
errors::Result<std::string, DffJsonError> dff_node_to_json_text(const DffNode& node, std::size_t file_size = 0);

// The JSON form of one value: a String gets every backslash + "n" turned into a line feed,
// non-finite floats become null, Binary becomes a string of U+0000..U+00FF.
errors::Result<nlohmann::json, DffJsonError> dff_value_to_json(const DffValue& value);

}  // namespace dff_convert
