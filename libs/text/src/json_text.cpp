#include "text/json_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/number_format.hpp"
#include "text/text.hpp"

namespace text {
namespace {

// The escape of '"', '\\' or a control character: at most six bytes at `out`.
constexpr char* write_escape(char* out, unsigned char c) noexcept {
    constexpr char kHex[] = "0123456789abcdef";
    char short_form = 0;
    switch (c) {
        case '"':
            short_form = '"';
            break;
        case '\\':
            short_form = '\\';
            break;
        case '\b':
            short_form = 'b';
            break;
        case '\f':
            short_form = 'f';
            break;
        case '\n':
            short_form = 'n';
            break;
        case '\r':
            short_form = 'r';
            break;
        case '\t':
            short_form = 't';
            break;
        default:
            break;
    }
    *out++ = '\\';
    if (short_form != 0) {
        *out++ = short_form;
        return out;
    }
    *out++ = 'u';
    *out++ = '0';
    *out++ = '0';
    *out++ = kHex[c >> 4];
    *out++ = kHex[c & 0xF];
    return out;
}

void append_escape(std::string& out, unsigned char c) {
    char buf[6];
    out.append(buf, write_escape(buf, c));
}

// Escapes valid UTF-8 text.
void append_escaped(std::string& out, std::string_view s) {
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, run, i - run);
        run = i + 1;
        append_escape(out, c);
    }
    out.append(s, run, std::string_view::npos);
}

// The bytes that go out as they are whatever follows: ASCII apart from '"', '\\' and controls.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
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
        append_escaped(out, s.substr(0, bad));
        append_escaped(out, utf8_lossy(s.substr(bad)));
    }
    out.push_back('"');
}

template <class Int>
void append_integer(std::string& out, Int v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

template <class Json>
void append_scalar(std::string& out, const Json& v) {
    using nlohmann::detail::value_t;
    switch (v.type()) {
        case value_t::null:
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
    struct Frame {
        const Json* container;
        typename Json::const_iterator next;
    };
    std::vector<Frame> stack;

    auto open = [&](const Json& v) {
        if (v.is_object() || v.is_array()) {
            const bool object = v.is_object();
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
        if (top.next == top.container->cend()) {
            out.push_back(object ? '}' : ']');
            stack.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin()) out.push_back(',');
        if (object) {
            append_string(out, top.next.key());
            out.push_back(':');
        }
        const Json& item = *top.next;
        ++top.next;
        open(item);  // may grow the stack; `top` is not used after this
    }
}

// The text of one byte inside a JSON string, and its length: ASCII as it is or escaped, a byte
// above 0x7F as the two-byte UTF-8 form of U+0080..U+00FF. Eight bytes in all, so that an entry
// is copied with one store and the length tells how much of it counts.
struct CharText {
    char text[7];
    std::uint8_t length;
};
static_assert(sizeof(CharText) == 8);

constexpr std::array<CharText, 256> kCharText = [] {
    std::array<CharText, 256> table{};
    for (int b = 0; b < 256; ++b) {
        CharText& c = table[static_cast<std::size_t>(b)];
        if (b >= 0x80) {
            c.text[0] = static_cast<char>(0xC0 | (b >> 6));
            c.text[1] = static_cast<char>(0x80 | (b & 0x3F));
            c.length = 2;
        } else if (kPlain[static_cast<std::size_t>(b)]) {
            c.text[0] = static_cast<char>(b);
            c.length = 1;
        } else {
            c.length = static_cast<std::uint8_t>(write_escape(c.text, static_cast<unsigned char>(b)) - c.text);
        }
    }
    return table;
}();

// Writes eight bytes at `out`, of which the byte's text counts.
char* put_char_text(char* out, unsigned char c) noexcept {
    std::memcpy(out, &kCharText[c], sizeof(CharText));
    return out + kCharText[c].length;
}

// The bytes of `w` that need more than copying (controls, '"', '\\', anything above ASCII) have
// their high bit set in the result. The lowest such byte is exact; bytes above it may be
// marked falsely (a borrow runs upwards), which only matters to someone looking past it.
constexpr std::uint64_t special_bytes(std::uint64_t w) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    return (((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | w) & kHigh;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// How many bytes of the word loaded from memory come before the first one marked.
int bytes_before(std::uint64_t marked) noexcept {
    if constexpr (kLittleEndian) {
        return std::countr_zero(marked) / 8;
    } else {
        return std::countl_zero(marked) / 8;
    }
}

}  // namespace

char* write_json_chars(char* out, std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    // One byte that is not plain, or a character of more than one byte; false when the text is
    // ill-formed from p on.
    auto special = [&]() {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out = put_char_text(out, c);
            ++p;
            return true;
        }
        std::size_t n = 0;
        if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
            n = 2;  // U+0080..U+07FF, the usual non-ASCII character, checked here
        } else {
            n = utf8_sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)));
            if (n == 0) return false;
        }
        std::memcpy(out, p, n);
        out += n;
        p += n;
        return true;
    };
    // The rest of the text when it is ill-formed from p on, as append_string writes it. The
    // replacement characters take at most three bytes per byte they replace.
    auto lossy_rest = [&]() {
        const std::string valid = utf8_lossy(std::string_view(p, static_cast<std::size_t>(end - p)));
        std::string escaped;
        append_escaped(escaped, valid);
        std::memcpy(out, escaped.data(), escaped.size());  // NOLINT(bugprone-not-null-terminated-result): a span
        return out + escaped.size();
    };

    // Eight bytes at a time: all of them copied, the plain ones before the first special byte
    // kept.
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::memcpy(out, p, 8);
        const std::uint64_t marked = special_bytes(w);
        if (marked == 0) {
            p += 8;
            out += 8;
            continue;
        }
        const int plain = bytes_before(marked);
        p += plain;
        out += plain;
        if (!special()) return lossy_rest();
    }
    if (p == end) return out;
    if (kLittleEndian && text.size() >= 8) {
        // The last few bytes, as the top of the eight that end the text. The bytes before them
        // may mark some of them falsely; then they go one by one below.
        const auto left = static_cast<unsigned>(end - p);
        std::uint64_t w;
        std::memcpy(&w, end - 8, 8);
        const unsigned shift = 8 * (8 - left);
        if ((special_bytes(w) >> shift) == 0) {
            w >>= shift;
            std::memcpy(out, &w, 8);
            return out + left;
        }
    }
    while (p != end) {
        const auto c = static_cast<unsigned char>(*p);
        if (kPlain[c]) {
            *out++ = *p++;
        } else if (!special()) {
            return lossy_rest();
        }
    }
    return out;
}

char* write_json_latin1_chars(char* out, std::span<const std::uint8_t> bytes) noexcept {
    for (const std::uint8_t b : bytes) out = put_char_text(out, b);
    return out;
}

void append_json_text(std::string& out, const nlohmann::json& value) { append_value(out, value); }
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

}  // namespace text
