#include "dff_convert/dff_json.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "text/json_text.hpp"
#include "text/number_format.hpp"
#include "text/text.hpp"

namespace dff_convert {

using errors::err;
using errors::Result;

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
    if (static_cast<std::int64_t>(v) == v) return IntegerForm::Signed;
    if (static_cast<std::uint64_t>(v) == v) return IntegerForm::Unsigned;
    return IntegerForm::OutOfRange;
}

Result<nlohmann::json, DffJsonError> integer_to_json(DffInteger v) {
    switch (integer_form(v)) {
        case IntegerForm::Signed:
            return nlohmann::json(static_cast<std::int64_t>(v));
        case IntegerForm::Unsigned:
            return nlohmann::json(static_cast<std::uint64_t>(v));
        case IntegerForm::OutOfRange:
            break;
    }
    return err(DffJsonError::IntegerOutOfRange);
}

}  // namespace

std::string_view to_string(DffJsonError error) noexcept {
    switch (error) {
        case DffJsonError::IntegerOutOfRange:
            return "integer outside the 64-bit range";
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
            for (std::uint8_t b : value.bytes()) text::append_utf8(s, b);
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

// The text being written. It is written through a pointer into a small staging area, which is
// appended to the text whenever it fills; the text itself is reserved once, so that neither
// growing nor clearing it costs a pass over what is already written. A writer asks for room
// for the longest form of what it writes, writes there and hands back where it ended.
class TextBuffer {
public:
    explicit TextBuffer(std::size_t reserve) { text_.reserve(reserve); }

    char* room(std::size_t n) {
        if (static_cast<std::size_t>(limit_ - end_) < n) flush(n);
        return end_;
    }
    void wrote(char* end) noexcept { end_ = end; }
    void put(char c) {
        *room(1) = c;
        ++end_;
    }
    void put(std::string_view s) {
        std::memcpy(room(s.size()), s.data(), s.size());
        end_ += s.size();
    }
    std::string take() && {
        flush(0);
        return std::move(text_);
    }

private:
    static constexpr std::size_t kStage = std::size_t{64} << 10;

    // Moves the staged bytes to the text and makes room for n more.
    void flush(std::size_t n) {
        text_.append(stage_.get(), static_cast<std::size_t>(end_ - stage_.get()));
        if (n > stage_size_ || !stage_) {
            stage_size_ = std::max(n, kStage);
            stage_ = std::make_unique_for_overwrite<char[]>(stage_size_);
        }
        end_ = stage_.get();
        limit_ = end_ + stage_size_;
    }

    std::string text_;
    std::unique_ptr<char[]> stage_;
    std::size_t stage_size_ = 0;
    char* end_ = nullptr;
    char* limit_ = nullptr;
};

// Larger file sizes reserve no more than this one would.
constexpr std::size_t kMaxExpectedFile = std::size_t{1} << 30;

// Writes the JSON text of a tree into one buffer. The members of each object are sorted by the
// bytes of their keys, as the JSON value keeps them, with the same rule for keys that meet
// twice: a property "Name" or "Type" stands for the object's own, "Children" always holds the
// child objects.
class TextWriter {
public:
    explicit TextWriter(std::size_t reserve) : out_(reserve) {}

    // False when an integer is outside the 64-bit range.
    bool node(const DffNode& n) {
        // The members of every object on the way down share one vector, each object its range.
        const std::size_t from = members_.size();
        bool own_name = !n.name.empty();
        bool own_type = true;
        for (const auto& [name, value] : n.properties) {
            bring_in(value);
            const std::string_view key = name;
            if (key == "Children") continue;
            if (key == "Name") own_name = false;
            if (key == "Type") own_type = false;
            members_.push_back(Member::of(key, Source::Property, &value));
        }
        if (own_name) members_.push_back(Member{"Name", Member::prefix_of("Name"), Source::Name, nullptr});
        if (own_type) members_.push_back(Member{"Type", Member::prefix_of("Type"), Source::Type, nullptr});
        members_.push_back(Member{"Children", Member::prefix_of("Children"), Source::Children, nullptr});
        // Insertion sort: objects have a handful of members, most of them told apart by the
        // first eight bytes of their keys.
        for (std::size_t i = from + 1; i < members_.size(); ++i) {
            const Member m = members_[i];
            std::size_t j = i;
            for (; j > from && m.before(members_[j - 1]); --j) members_[j] = members_[j - 1];
            members_[j] = m;
        }

        out_.put('{');
        for (std::size_t i = from; i < members_.size(); ++i) {
            const Member m = members_[i];  // a copy: the vector grows below
            if (i != from) out_.put(',');
            switch (m.source) {
                case Source::Property:
                    string(m.key, ':');
                    if (!value(*m.value)) return false;
                    break;
                case Source::Name:
                    out_.put(R"("Name":)");
                    string(n.name);
                    break;
                case Source::Type:
                    out_.put(R"("Type":)");
                    string(n.type);
                    break;
                case Source::Children:
                    out_.put(R"("Children":[)");
                    for (std::size_t c = 0; c < n.children.size(); ++c) {
                        if (c != 0) out_.put(',');
                        if (c + 1 < n.children.size()) bring_in(n.children[c + 1].properties);
                        if (!node(n.children[c])) return false;
                    }
                    out_.put(']');
                    break;
            }
        }
        out_.put('}');
        members_.resize(from);
        return true;
    }

    bool value(const DffValue& v) {
        using Kind = DffValue::Kind;
        switch (v.kind()) {
            case Kind::Nil:
                out_.put("null");
                return true;
            case Kind::Integer:
            case Kind::Float: {
                char* at = out_.room(kNumberRoom);
                at = v.is(Kind::Integer) ? integer(at, v.as_integer()) : floating(at, v.as_float());
                if (at == nullptr) return false;
                out_.wrote(at);
                return true;
            }
            case Kind::String:
                string_with_line_feeds(v.text());
                return true;
            case Kind::Identifier:
                string(v.text());
                return true;
            case Kind::Bool:
                out_.put(v.as_bool() ? std::string_view("true") : std::string_view("false"));
                return true;
            case Kind::Binary: {
                const auto& bytes = v.bytes();
                out_.put('"');
                for (std::size_t at = 0; at < bytes.size(); at += kSlice) {
                    const auto slice = std::span(bytes).subspan(at, std::min(kSlice, bytes.size() - at));
                    out_.wrote(text::write_json_latin1_chars(out_.room(text::json_chars_room(slice.size())), slice));
                }
                out_.put('"');
                return true;
            }
            case Kind::Set: {
                out_.put('[');
                bool first = true;
                for (const std::string& m : v.members()) {
                    if (!first) out_.put(',');
                    first = false;
                    string(m);
                }
                out_.put(']');
                return true;
            }
            case Kind::List:
                return list(v.elements());
        }
        out_.put("null");
        return true;
    }

    // Lists mostly hold numbers: those are written here, without a call per element.
    bool list(const std::vector<DffValue>& elements) {
        using Kind = DffValue::Kind;
        out_.put('[');
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const DffValue& e = elements[i];
            ahead(&e, 8 * sizeof(DffValue));
            if (e.is(Kind::Integer) || e.is(Kind::Float)) {
                char* at = out_.room(1 + kNumberRoom);
                if (i != 0) *at++ = ',';
                at = e.is(Kind::Integer) ? integer(at, e.as_integer()) : floating(at, e.as_float());
                if (at == nullptr) return false;
                out_.wrote(at);
                continue;
            }
            if (i != 0) out_.put(',');
            if (!value(e)) return false;
        }
        out_.put(']');
        return true;
    }

    std::string take() && { return std::move(out_).take(); }

private:
    enum class Source : std::uint8_t { Property, Name, Type, Children };
    struct Member {
        std::string_view key;
        std::uint64_t prefix;  // the key's first eight bytes, big-endian, zero-padded
        Source source;
        const DffValue* value;

        static Member of(std::string_view key, Source source, const DffValue* value) {
            return Member{key, prefix_of(key), source, value};
        }
        static constexpr std::uint64_t prefix_of(std::string_view key) noexcept {
            std::uint64_t prefix = 0;
            if (key.size() >= 8 && !std::is_constant_evaluated()) {
                std::memcpy(&prefix, key.data(), 8);
                return std::endian::native == std::endian::little ? __builtin_bswap64(prefix) : prefix;
            }
            for (std::size_t i = 0; i < key.size() && i < 8; ++i) {
                prefix |= std::uint64_t{static_cast<unsigned char>(key[i])} << (56 - 8 * i);
            }
            return prefix;
        }
        // In byte order of the keys (equal prefixes: the keys decide).
        bool before(const Member& other) const noexcept {
            return prefix != other.prefix ? prefix < other.prefix : key < other.key;
        }
    };

    // The tree is larger than the caches, and the reader left it there some time ago: what
    // comes next is asked for while the current part is written.
    static void ahead(const void* p, std::size_t distance) noexcept {
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + distance));
    }
    // The first lines of [p, p + bytes).
    static void bring_in(const void* p, std::size_t bytes) noexcept {
        constexpr std::size_t kLine = 64;
        constexpr std::size_t kMost = 512;
        for (std::size_t at = 0; at < bytes && at < kMost; at += kLine) ahead(p, at);
    }
    // The texts, bytes or elements of a value, where it keeps any.
    static void bring_in(const DffValue& v) noexcept {
        using Kind = DffValue::Kind;
        switch (v.kind()) {
            case Kind::String:
            case Kind::Identifier:
                bring_in(v.text().data(), v.text().size());
                break;
            case Kind::Binary:
                bring_in(v.bytes().data(), v.bytes().size());
                break;
            case Kind::Set:
                bring_in(v.members().data(), v.members().size() * sizeof(std::string));
                break;
            case Kind::List:
                bring_in(v.elements().data(), v.elements().size() * sizeof(DffValue));
                break;
            default:
                break;
        }
    }
    static void bring_in(const DffProperties& properties) noexcept {
        if (!properties.empty()) {
            bring_in(&*properties.begin(), properties.size() * sizeof(DffProperties::value_type));
        }
    }

    // Long texts are written a slice at a time, so that the room asked for stays small.
    static constexpr std::size_t kSlice = 4096;

    static bool continues(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

    // The characters of a string, without quotes.
    void chars(std::string_view text) {
        while (text.size() > kSlice) {
            // Cut before a byte that begins a character, so that no UTF-8 sequence is split; four
            // continuation bytes in a row belong to nothing before them, so any cut is right.
            std::size_t cut = kSlice;
            while (cut > kSlice - 4 && continues(text[cut])) --cut;
            if (continues(text[cut])) cut = kSlice;
            write_chars(text.substr(0, cut));
            text.remove_prefix(cut);
        }
        write_chars(text);
    }
    void write_chars(std::string_view text) {
        out_.wrote(text::write_json_chars(out_.room(text::json_chars_room(text.size())), text));
    }

    // A string in quotes, and `after` behind it when it is not 0.
    void string(std::string_view text, char after = 0) {
        if (text.size() <= kSlice) {
            char* at = out_.room(text::json_chars_room(text.size()) + 3);
            *at++ = '"';
            at = text::write_json_chars(at, text);
            *at++ = '"';
            if (after != 0) *at++ = after;
            out_.wrote(at);
            return;
        }
        out_.put('"');
        chars(text);
        out_.put('"');
        if (after != 0) out_.put(after);
    }

    // A String value: every backslash + "n" is a line feed, whose escape is these two bytes.
    void string_with_line_feeds(std::string_view text) {
        out_.put('"');
        for (std::size_t at; (at = text.find("\\n")) != std::string_view::npos;) {
            chars(text.substr(0, at));
            out_.put("\\n");
            text.remove_prefix(at + 2);
        }
        chars(text);
        out_.put('"');
    }

    // The longest number: "-9223372036854775808", or a double.
    static constexpr std::size_t kNumberRoom = std::max(std::size_t{24}, text::kMaxDoubleChars);

    // Each writes its number at `at` and returns the end; nullptr for an integer outside the
    // 64-bit range.
    static char* integer(char* at, DffInteger v) {
        switch (integer_form(v)) {
            case IntegerForm::Signed:
                return fmt::format_to(at, FMT_COMPILE("{}"), static_cast<std::int64_t>(v));
            case IntegerForm::Unsigned:
                return fmt::format_to(at, FMT_COMPILE("{}"), static_cast<std::uint64_t>(v));
            case IntegerForm::OutOfRange:
                break;
        }
        return nullptr;
    }
    static char* floating(char* at, double v) {
        if (!std::isfinite(v)) return std::copy_n("null", 4, at);
        return text::write_double(at, v);
    }

    TextBuffer out_;
    std::vector<Member> members_;
};

}  // namespace

Result<std::string, DffJsonError> dff_node_to_json_text(const DffNode& node, std::size_t file_size) {
    // The text of a DFF file is rarely more than twice its size: binary data takes two bytes
    // per byte above 0x7F, texts a little more than their stored form.
    TextWriter writer(2 * std::min(file_size, kMaxExpectedFile));
    if (!writer.node(node)) return err(DffJsonError::IntegerOutOfRange);
    return std::move(writer).take();
}

}  // namespace dff_convert
