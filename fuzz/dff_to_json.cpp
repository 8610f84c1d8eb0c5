// Feeds arbitrary bytes to the DFF reader. A successful read is converted to JSON and written
// as text; the text must read back to the same JSON value, and the text written straight from
// the tree must be the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "dff_convert/dff_convert.hpp"
#include "text/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto node = dff_convert::dff_to_json(std::span<const std::uint8_t>(data, size));
    if (!node) return 0;
    auto json = dff_convert::dff_node_to_json(*node);
    if (!json) __builtin_trap();  // the reader only makes 64-bit integers
    const std::string text = text::json_text(*json);
    auto direct = dff_convert::dff_node_to_json_text(*node);
    if (!direct || *direct != text) __builtin_trap();  // written straight from the tree: same bytes
    const auto back = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (back.is_discarded() || back != *json) __builtin_trap();
    return 0;
}
