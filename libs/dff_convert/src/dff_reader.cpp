#include "dff_convert/dff_reader.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "text/text.hpp"
#include "text_codecs.hpp"

namespace dff_convert {

using errors::err;
using errors::Result;

// Evaluates a reader; on failure returns its error from the enclosing function, otherwise
// declares `var` holding the value.
#define DFF_TRY(var, expr)                               \
    auto var##_result = (expr);                          \
    if (!var##_result) return err(var##_result.error()); \
    auto var = std::move(var##_result).value()

namespace {

constexpr DffError kEnd = DffError::unexpected_end();

void skip(DffBytes& in, std::size_t n) { in = in.subspan(n); }

// N bytes, little-endian, as the low bits of a 64-bit word.
template <std::size_t N>
Result<std::uint64_t, DffError> read_le(DffBytes& in) {
    if (in.size() < N) return err(kEnd);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < N; ++i) v |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    skip(in, N);
    return v;
}

// One fixed byte of the header; a different byte is reported as found.
Result<void, DffError> expect_byte(DffBytes& in, std::uint8_t wanted) {
    if (in.empty()) return err(kEnd);
    const std::uint8_t found = in[0];
    if (found != wanted) return err(DffError::unexpected_byte(found));
    skip(in, 1);
    return {};
}

// A 32-bit count of units of `unit_size` bytes, then the units. The payload's size is checked
// against what is left before anything is allocated for it.
Result<std::pair<DffBytes, std::uint32_t>, DffError> read_counted(DffBytes& in, std::uint64_t unit_size) {
    DFF_TRY(count, read_u32(in));
    const std::uint64_t size = static_cast<std::uint64_t>(count) * unit_size;  // at most 2^33
    if (size > in.size()) return err(kEnd);
    DffBytes payload = in.first(static_cast<std::size_t>(size));
    skip(in, static_cast<std::size_t>(size));
    return std::pair{payload, count};
}

}  // namespace

Result<DffNode, DffError> dff_to_json(DffBytes file) {
    DffBytes in = file;

    // Resource type: 0xFF, then the ordinal 10 (raw data) as 16 bits.
    for (std::uint8_t b : {std::uint8_t{0xFF}, std::uint8_t{0x0A}, std::uint8_t{0x00}}) {
        if (auto r = expect_byte(in, b); !r) return err(r.error());
    }
    // Resource name up to its terminating zero. Its text is of no use to anyone, and its
    // windows-1252 decoding cannot fail, so it is skipped without being decoded.
    const auto zero = std::find(in.begin(), in.end(), std::uint8_t{0});
    if (zero == in.end()) return err(kEnd);
    skip(in, static_cast<std::size_t>(zero - in.begin()) + 1);
    // Memory flags 0x1030.
    for (std::uint8_t b : {std::uint8_t{0x30}, std::uint8_t{0x10}}) {
        if (auto r = expect_byte(in, b); !r) return err(r.error());
    }
    // Stream size: read, but the stream is taken as long as its records say.
    if (auto size = read_u32(in); !size) return err(size.error());
    for (char c : {'T', 'P', 'F', '0'}) {
        if (auto r = expect_byte(in, static_cast<std::uint8_t>(c)); !r) return err(r.error());
    }
    return read_dff_object(in, 0);
}

Result<DffNode, DffError> read_dff_object(DffBytes& in, std::size_t depth) {
    if (depth >= kDffMaxDepth) return err(DffError::too_deep());
    if (in.empty()) return err(kEnd);
    // Inherited, inline and positioned objects carry a flags prefix 0xF0..0xFF; not accepted.
    if (in[0] >= 0xF0) return err(DffError::unsupported_object_flags());

    DffNode node;
    DFF_TRY(type, read_short_string(in));
    DFF_TRY(name, read_short_string(in));
    node.type = std::move(type);
    node.name = std::move(name);

    for (;;) {
        if (in.empty()) return err(kEnd);
        if (in[0] == 0) {
            skip(in, 1);
            break;
        }
        DFF_TRY(prop_name, read_short_string(in));
        DFF_TRY(value, read_tagged_value(in, depth + 1));
        if (!node.properties.insert(std::move(prop_name), std::move(value))) {
            return err(DffError::duplicate_property());
        }
    }
    for (;;) {
        if (in.empty()) return err(kEnd);
        if (in[0] == 0) {
            skip(in, 1);
            break;
        }
        DFF_TRY(child, read_dff_object(in, depth + 1));
        node.children.push_back(std::move(child));
    }
    return node;
}

Result<DffValue, DffError> read_tagged_value(DffBytes& in, std::size_t depth) {
    if (in.empty()) return err(kEnd);
    const std::uint8_t tag = in[0];
    skip(in, 1);
    switch (tag) {
        case 0:
            // The end marker of a list; read_list consumes it itself, so here it is misplaced.
            return err(DffError::unexpected_byte(0));
        case 1: {
            DFF_TRY(elements, read_list(in, depth));
            return DffValue::list(std::move(elements));
        }
        case 2: {
            DFF_TRY(v, read_le<1>(in));
            return DffValue::integer(static_cast<std::int8_t>(v));
        }
        case 3: {
            DFF_TRY(v, read_i16(in));
            return DffValue::integer(v);
        }
        case 4: {
            DFF_TRY(v, read_i32(in));
            return DffValue::integer(v);
        }
        case 5: {
            DFF_TRY(v, read_extended(in));
            return DffValue::floating(v);
        }
        case 6: {
            DFF_TRY(s, read_short_string(in));
            return DffValue::string(std::move(s));
        }
        case 7: {
            DFF_TRY(s, read_short_string(in));
            return DffValue::identifier(std::move(s));
        }
        case 8:
            return DffValue::boolean(false);
        case 9:
            return DffValue::boolean(true);
        case 10: {
            DFF_TRY(bytes, read_binary(in));
            return DffValue::binary(std::move(bytes));
        }
        case 11: {
            DFF_TRY(members, read_set(in));
            return DffValue::set(std::move(members));
        }
        case 12: {
            DFF_TRY(s, read_long_string(in));
            return DffValue::string(std::move(s));
        }
        case 13:
            return DffValue::nil();
        case 18:
        case 21: {  // both UTF-16; 21 is not a float tag here
            DFF_TRY(s, read_wide_string(in));
            return DffValue::string(std::move(s));
        }
        case 19: {
            DFF_TRY(v, read_i64(in));
            return DffValue::integer(v);
        }
        case 20: {
            DFF_TRY(s, read_utf8_string(in));
            return DffValue::string(std::move(s));
        }
        default:  // 14 to 17, 22 and above
            return err(DffError::unsupported_value_type(tag));
    }
}

Result<std::vector<DffValue>, DffError> read_list(DffBytes& in, std::size_t depth) {
    if (depth >= kDffMaxDepth) return err(DffError::too_deep());
    std::vector<DffValue> elements;
    for (;;) {
        if (in.empty()) return err(kEnd);
        if (in[0] == 0) {
            skip(in, 1);
            return elements;
        }
        DFF_TRY(v, read_tagged_value(in, depth + 1));
        elements.push_back(std::move(v));
    }
}

Result<std::vector<std::string>, DffError> read_set(DffBytes& in) {
    std::vector<std::string> members;
    for (;;) {
        DFF_TRY(s, read_short_string(in));
        if (s.empty()) return members;
        members.push_back(std::move(s));
    }
}

Result<std::string, DffError> read_short_string(DffBytes& in) {
    if (in.empty()) return err(kEnd);
    const std::size_t n = in[0];
    if (in.size() - 1 < n) return err(kEnd);
    std::string s = text::windows1252_to_utf8(in.subspan(1, n));
    skip(in, n + 1);
    return s;
}

Result<std::string, DffError> read_long_string(DffBytes& in) {
    DFF_TRY(payload, read_counted(in, 1));
    return text::windows1252_to_utf8(payload.first);
}

Result<std::string, DffError> read_wide_string(DffBytes& in) {
    DFF_TRY(payload, read_counted(in, 2));
    auto s = detail::utf16le_to_utf8(payload.first.data(), payload.second);
    if (!s) return err(DffError::decoding());
    return std::move(*s);
}

Result<std::string, DffError> read_utf8_string(DffBytes& in) {
    DFF_TRY(payload, read_counted(in, 1));
    const std::string_view text(reinterpret_cast<const char*>(payload.first.data()), payload.first.size());
    if (!text::is_valid_utf8(text)) return err(DffError::decoding());
    return std::string(text);
}

Result<std::vector<std::uint8_t>, DffError> read_binary(DffBytes& in) {
    DFF_TRY(payload, read_counted(in, 1));
    return std::vector<std::uint8_t>(payload.first.begin(), payload.first.end());
}

Result<double, DffError> read_extended(DffBytes& in) {
    if (in.size() < 10) return err(kEnd);
    DFF_TRY(mantissa, read_le<8>(in));
    DFF_TRY(word, read_le<2>(in));
    const bool negative = (word & 0x8000) != 0;
    const int exponent = static_cast<int>(word & 0x7FFF);
    if (exponent == 0) return 0.0;  // zero and denormals alike, and never negative
    double v;
    if (exponent == 0x7FFF) {
        v = mantissa == 0 ? HUGE_VAL : std::nan("");
    } else {
        // The mantissa has its leading bit explicit: value = m * 2^(e - 16383 - 63). The power
        // is a double of its own, so it is 0 below 2^-1074 and infinite above 2^1023.
        v = static_cast<double>(mantissa) * std::ldexp(1.0, exponent - 16446);
    }
    return negative ? -v : v;
}

Result<std::int16_t, DffError> read_i16(DffBytes& in) {
    DFF_TRY(v, read_le<2>(in));
    return static_cast<std::int16_t>(v);
}

Result<std::uint32_t, DffError> read_u32(DffBytes& in) {
    DFF_TRY(v, read_le<4>(in));
    return static_cast<std::uint32_t>(v);
}

Result<std::int32_t, DffError> read_i32(DffBytes& in) {
    DFF_TRY(v, read_le<4>(in));
    return static_cast<std::int32_t>(v);
}

Result<std::int64_t, DffError> read_i64(DffBytes& in) {
    DFF_TRY(v, read_le<8>(in));
    return static_cast<std::int64_t>(v);
}

}  // namespace dff_convert
