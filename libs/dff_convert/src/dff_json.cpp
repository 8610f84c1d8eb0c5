#include "dff_convert/dff_json.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/json_text.hpp"
#include "platform/number_format.hpp"
#include "platform/text.hpp"

namespace dff_convert {

using platform::err;
using platform::Result;

namespace {

// Appends `text` with every backslash followed by "n" turned into a line feed, scanning left
// to right without overlap.
void append_with_line_feeds(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
}

std::string with_line_feeds(const std::string& text) {
    if (text.find("\\n") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    append_with_line_feeds(out, text);
    return out;
}

// How an integer goes into JSON: as a signed 64-bit number where it fits, else as an unsigned
// one, else not at all.
enum class IntegerForm : std::uint8_t { Signed, Unsigned, OutOfRange };

IntegerForm integer_form(DffInteger v) {
    constexpr DffInteger kI64Min = -(DffInteger{1} << 63);
    constexpr DffInteger kI64End = DffInteger{1} << 63;
    constexpr DffInteger kU64End = DffInteger{1} << 64;
    if (v >= kI64Min && v < kI64End) return IntegerForm::Signed;
    if (v >= 0 && v < kU64End) return IntegerForm::Unsigned;
    return IntegerForm::OutOfRange;
}

Result<nlohmann::json, DffJsonError> integer_to_json(DffInteger v) {
    switch (integer_form(v)) {
        case IntegerForm::Signed: return nlohmann::json(static_cast<std::int64_t>(v));
        case IntegerForm::Unsigned: return nlohmann::json(static_cast<std::uint64_t>(v));
        case IntegerForm::OutOfRange: break;
    }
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

namespace {

// Writes the JSON text of a tree into one buffer. The members of each object are sorted by the
// bytes of their keys, as the JSON value keeps them, with the same rule for keys that meet
// twice: a property "Name" or "Type" stands for the object's own, "Children" always holds the
// child objects.
class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) {}

    // False when an integer is outside the 64-bit range.
    bool node(const DffNode& n) {
        // The members of every object on the way down share one vector, each object its range.
        const std::size_t from = members_.size();
        bool own_name = !n.name.empty();
        bool own_type = true;
        for (const auto& [name, value] : n.properties) {
            if (name == "Children") continue;
            if (name == "Name") own_name = false;
            if (name == "Type") own_type = false;
            members_.push_back(Member::of(name, Source::Property, &value));
        }
        if (own_name) members_.push_back(Member::of("Name", Source::Name, nullptr));
        if (own_type) members_.push_back(Member::of("Type", Source::Type, nullptr));
        members_.push_back(Member::of("Children", Source::Children, nullptr));
        // Insertion sort: objects have a handful of members, most of them told apart by the
        // first eight bytes of their keys.
        for (std::size_t i = from + 1; i < members_.size(); ++i) {
            const Member m = members_[i];
            std::size_t j = i;
            for (; j > from && m.before(members_[j - 1]); --j) members_[j] = members_[j - 1];
            members_[j] = m;
        }

        out_.push_back('{');
        for (std::size_t i = from; i < members_.size(); ++i) {
            const Member m = members_[i];  // a copy: the vector grows below
            if (i != from) out_.push_back(',');
            platform::append_json_string(out_, m.key);
            out_.push_back(':');
            switch (m.source) {
                case Source::Property:
                    if (!value(*m.value)) return false;
                    break;
                case Source::Name: platform::append_json_string(out_, n.name); break;
                case Source::Type: platform::append_json_string(out_, n.type); break;
                case Source::Children:
                    out_.push_back('[');
                    for (std::size_t c = 0; c < n.children.size(); ++c) {
                        if (c != 0) out_.push_back(',');
                        if (!node(n.children[c])) return false;
                    }
                    out_.push_back(']');
                    break;
            }
        }
        out_.push_back('}');
        members_.resize(from);
        return true;
    }

    bool value(const DffValue& v) {
        using Kind = DffValue::Kind;
        switch (v.kind()) {
            case Kind::Nil: out_ += "null"; return true;
            case Kind::Integer: return integer(v.as_integer());
            case Kind::Float: {
                const double d = v.as_float();
                if (std::isfinite(d)) {
                    platform::append_double(out_, d);
                } else {
                    out_ += "null";
                }
                return true;
            }
            case Kind::String:
                if (v.text().find("\\n") == std::string::npos) {
                    platform::append_json_string(out_, v.text());
                } else {
                    scratch_.clear();
                    append_with_line_feeds(scratch_, v.text());
                    platform::append_json_string(out_, scratch_);
                }
                return true;
            case Kind::Identifier: platform::append_json_string(out_, v.text()); return true;
            case Kind::Bool: out_ += v.as_bool() ? "true" : "false"; return true;
            case Kind::Binary: platform::append_json_latin1_string(out_, v.bytes()); return true;
            case Kind::Set: {
                out_.push_back('[');
                bool first = true;
                for (const std::string& m : v.members()) {
                    if (!first) out_.push_back(',');
                    first = false;
                    platform::append_json_string(out_, m);
                }
                out_.push_back(']');
                return true;
            }
            case Kind::List: {
                out_.push_back('[');
                bool first = true;
                for (const DffValue& e : v.elements()) {
                    if (!first) out_.push_back(',');
                    first = false;
                    if (!value(e)) return false;
                }
                out_.push_back(']');
                return true;
            }
        }
        out_ += "null";
        return true;
    }

private:
    enum class Source : std::uint8_t { Property, Name, Type, Children };
    struct Member {
        std::string_view key;
        std::uint64_t prefix;  // the key's first eight bytes, big-endian, zero-padded
        Source source;
        const DffValue* value;

        static Member of(std::string_view key, Source source, const DffValue* value) {
            std::uint64_t prefix = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                prefix <<= 8;
                if (i < key.size()) prefix |= static_cast<unsigned char>(key[i]);
            }
            return Member{key, prefix, source, value};
        }
        // In byte order of the keys (equal prefixes: the keys decide).
        bool before(const Member& other) const noexcept {
            return prefix != other.prefix ? prefix < other.prefix : key < other.key;
        }
    };

    bool integer(DffInteger v) {
        char buf[24];
        std::to_chars_result res;
        switch (integer_form(v)) {
            case IntegerForm::Signed: res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v)); break;
            case IntegerForm::Unsigned: res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(v)); break;
            case IntegerForm::OutOfRange: return false;
        }
        out_.append(buf, res.ptr);
        return true;
    }

    std::string& out_;
    std::vector<Member> members_;
    std::string scratch_;
};

}  // namespace

Result<std::string, DffJsonError> dff_node_to_json_text(const DffNode& node) {
    std::string out;
    TextWriter writer(out);
    if (!writer.node(node)) return err(DffJsonError::IntegerOutOfRange);
    return out;
}

}  // namespace dff_convert
