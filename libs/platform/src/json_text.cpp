/*
 * Turns nlohmann values into compact JSON text, appended to a string. append_value walks objects
 * and arrays and passes every other value to append_scalar; string values and object keys both end
 * up in append_string. Input that JSON cannot carry is replaced instead of reported: invalid UTF-8
 * becomes U+FFFD, and NaN or an infinity becomes null. The Latin-1 writer takes its own path,
 * since there each byte is already a code point and no UTF-8 check applies.
 */
#include "platform/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/number_format.hpp"
#include "platform/text.hpp"

namespace platform {
namespace {

// The escape of '"', '\\' or a control character.
void append_escape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
    }
}

// Escapes valid UTF-8 text.
void append_escaped(std::string& out, std::string_view s) {
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Bytes from 0x80 up pass as well, which keeps multi-byte sequences whole inside a run.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Copies the run in one go before the escape. For a"b the quote is at 1: one byte goes
        // out, then the escape, and the next run starts at 2.
        out.append(s, run, i - run);
        run = i + 1;
        append_escape(out, c);
    }
    out.append(s, run, std::string_view::npos);
}

// The bytes that go out as they are whatever follows: ASCII apart from '"', '\\' and controls.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    // Entries from 0x80 up stay false, so a string with any non-ASCII byte leaves the fast path
    // and has its UTF-8 checked.
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

void append_string(std::string& out, std::string_view s) {
    std::size_t plain = 0;
    while (plain < s.size() && kPlain[static_cast<unsigned char>(s[plain])]) ++plain;
    if (plain == s.size()) {  // the usual case: no escape, nothing to check
        out.reserve(out.size() + s.size() + 2);
        out.push_back('"');
        out.append(s);
        out.push_back('"');
        return;
    }
    out.push_back('"');
    const std::size_t bad = first_invalid_utf8(s);
    if (bad == std::string_view::npos) {
        append_escaped(out, s);
    } else {
        // The valid prefix is copied untouched and only the tail is repaired. For "ok" followed by
        // byte 0xFF, bad is 2 and the tail becomes one U+FFFD.
        append_escaped(out, s.substr(0, bad));
        append_escaped(out, utf8_lossy(s.substr(bad)));
    }
    out.push_back('"');
}

template <class Int>
void append_integer(std::string& out, Int v) {
    // The longest 64-bit values take 20 characters, sign included, so the conversion cannot run
    // out of room and its error code needs no check.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

template <class Json>
void append_scalar(std::string& out, const Json& v) {
    using nlohmann::detail::value_t;
    switch (v.type()) {
        case value_t::null:
        // A discarded value is what a failed non-throwing parse yields; it is written like null.
        case value_t::discarded:
            out += "null";
            break;
        case value_t::boolean:
            out += v.template get<bool>() ? "true" : "false";
            break;
        case value_t::number_integer:
            append_integer(out, v.template get<std::int64_t>());
            break;
        case value_t::number_unsigned:
            append_integer(out, v.template get<std::uint64_t>());
            break;
        case value_t::number_float: {
            const double d = v.template get<double>();
            // JSON has no spelling for NaN or infinities, while append_double would write them as
            // words.
            if (std::isfinite(d)) {
                append_double(out, d);
            } else {
                out += "null";
            }
            break;
        }
        case value_t::string:
            append_string(out, v.template get_ref<const typename Json::string_t&>());
            break;
        // JSON has no byte type, so binary data becomes an array of numbers: bytes 1 and 255 give
        // [1,255].
        case value_t::binary: {
            out.push_back('[');
            bool first = true;
            for (std::uint8_t b : v.get_binary()) {
                if (!first) out.push_back(',');
                first = false;
                append_integer(out, static_cast<unsigned>(b));
            }
            out.push_back(']');
            break;
        }
        case value_t::object:
        case value_t::array:
            break;  // handled by the caller
    }
}

// Depth-first with an explicit stack, so deep values cannot exhaust the call stack.
template <class Json>
void append_value(std::string& out, const Json& root) {
    // An open container and the child to write next. Both refer into the caller's tree, which must
    // not change during the walk.
    struct Frame {
        const Json* container;
        typename Json::const_iterator next;
    };
    std::vector<Frame> stack;

    auto open = [&](const Json& v) {
        if (v.is_object() || v.is_array()) {
            const bool object = v.is_object();
            // Empty containers are written whole and never pushed, so every frame starts with at
            // least one child.
            if (v.empty()) {
                out += object ? "{}" : "[]";
            } else {
                out.push_back(object ? '{' : '[');
                stack.push_back(Frame{&v, v.cbegin()});
            }
        } else {
            append_scalar(out, v);
        }
    };

    open(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const bool object = top.container->is_object();
        // All children are out: close the bracket and let the parent frame carry on from its own
        // iterator.
        if (top.next == top.container->cend()) {
            out.push_back(object ? '}' : ']');
            stack.pop_back();
            continue;
        }
        // No comma before the first child. [1,2] writes "[", "1", then ",2" and "]".
        if (top.next != top.container->cbegin()) out.push_back(',');
        if (object) {
            append_string(out, top.next.key());
            out.push_back(':');
        }
        const Json& item = *top.next;
        // Advance before opening the child, because the parent resumes from this iterator later.
        // `item` points into the JSON tree, not the stack, so it survives a reallocation.
        ++top.next;
        open(item);  // may grow the stack; `top` is not used after this
    }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) { append_string(out, text); }

void append_json_latin1_string(std::string& out, std::span<const std::uint8_t> bytes) {
    // Room for two bytes per input byte plus the quotes; control characters written as six-byte
    // escapes can still make the string grow.
    out.reserve(out.size() + 2 * bytes.size() + 2);
    out.push_back('"');
    for (const std::uint8_t b : bytes) {
        // Byte 0xE9, for example, becomes 0xC3 0xA9.
        if (b >= 0x80) {  // U+0080..U+00FF in two bytes
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        } else if (kPlain[b]) {
            out.push_back(static_cast<char>(b));
        } else {
            append_escape(out, b);
        }
    }
    out.push_back('"');
}

void append_json_text(std::string& out, const nlohmann::json& value) { append_value(out, value); }
// Same walk, but ordered_json iterates keys in insertion order where json sorts them.
void append_json_text(std::string& out, const nlohmann::ordered_json& value) { append_value(out, value); }

std::string json_text(const nlohmann::json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

std::string json_text(const nlohmann::ordered_json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

}  // namespace platform
