#include "dff_convert/dff_json.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "platform/text.hpp"

namespace dff_convert {

using platform::err;
using platform::Result;

namespace {

// Every backslash followed by "n" becomes a line feed, scanning left to right without overlap.
std::string with_line_feeds(const std::string& text) {
    const std::size_t first = text.find("\\n");
    if (first == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    out.append(text, 0, first);
    for (std::size_t i = first; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Result<nlohmann::json, DffJsonError> integer_to_json(DffInteger v) {
    constexpr DffInteger kI64Min = -(DffInteger{1} << 63);
    constexpr DffInteger kI64End = DffInteger{1} << 63;
    constexpr DffInteger kU64End = DffInteger{1} << 64;
    if (v >= kI64Min && v < kI64End) return nlohmann::json(static_cast<std::int64_t>(v));
    if (v >= 0 && v < kU64End) return nlohmann::json(static_cast<std::uint64_t>(v));
    return err(DffJsonError::IntegerOutOfRange);
}

}  // namespace

std::string_view to_string(DffJsonError error) noexcept {
    switch (error) {
        case DffJsonError::IntegerOutOfRange: return "integer outside the 64-bit range";
    }
    return "unknown DFF JSON error";
}

// Trees made by the reader nest at most kDffMaxDepth levels, so the recursion below is bounded
// for them; a tree built by hand is as deep as its builder made it.
Result<nlohmann::json, DffJsonError> dff_value_to_json(const DffValue& value) {
    using Kind = DffValue::Kind;
    switch (value.kind()) {
        case Kind::Nil:
            return nlohmann::json(nullptr);
        case Kind::Integer:
            return integer_to_json(value.as_integer());
        case Kind::Float: {
            const double v = value.as_float();
            if (!std::isfinite(v)) return nlohmann::json(nullptr);
            return nlohmann::json(v);
        }
        case Kind::String:
            return nlohmann::json(with_line_feeds(value.text()));
        case Kind::Identifier:
            return nlohmann::json(value.text());
        case Kind::Bool:
            return nlohmann::json(value.as_bool());
        case Kind::Binary: {
            std::string s;
            s.reserve(value.bytes().size());
            for (std::uint8_t b : value.bytes()) platform::append_utf8(s, b);
            return nlohmann::json(std::move(s));
        }
        case Kind::Set: {
            nlohmann::json arr = nlohmann::json::array();
            for (const std::string& m : value.members()) arr.push_back(m);
            return arr;
        }
        case Kind::List: {
            nlohmann::json arr = nlohmann::json::array();
            arr.get_ref<nlohmann::json::array_t&>().reserve(value.elements().size());
            for (const DffValue& e : value.elements()) {
                auto j = dff_value_to_json(e);
                if (!j) return err(j.error());
                arr.push_back(std::move(*j));
            }
            return arr;
        }
    }
    return nlohmann::json(nullptr);
}

Result<nlohmann::json, DffJsonError> dff_node_to_json(const DffNode& node) {
    // Members go in as "Name", "Type", the properties in stream order, "Children"; a later one
    // replaces an earlier one with the same key. The object keeps its keys sorted by bytes.
    nlohmann::json obj = nlohmann::json::object();
    if (!node.name.empty()) obj["Name"] = node.name;
    obj["Type"] = node.type;
    for (const auto& [name, value] : node.properties) {
        auto j = dff_value_to_json(value);
        if (!j) return err(j.error());
        obj[name] = std::move(*j);
    }
    nlohmann::json children = nlohmann::json::array();
    children.get_ref<nlohmann::json::array_t&>().reserve(node.children.size());
    for (const DffNode& child : node.children) {
        auto j = dff_node_to_json(child);
        if (!j) return err(j.error());
        children.push_back(std::move(*j));
    }
    obj["Children"] = std::move(children);
    return obj;
}

}  // namespace dff_convert
