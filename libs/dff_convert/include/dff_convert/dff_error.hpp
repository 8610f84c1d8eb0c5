#pragma once
// Why reading a DFF file failed. The error carries only its kind and, for two kinds, the byte
// that was found; whoever reports it to a person words the message.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace dff_convert {

enum class DffErrorKind : std::uint8_t {
    UnexpectedEnd,           // the bytes end before the item being read is complete
    UnsupportedValueType,    // a value begins with a tag the reader refuses; `byte` is the tag
    Decoding,                // a UTF-16 or UTF-8 string value is not valid in its encoding
    UnexpectedByte,          // a fixed header byte differs, or a property value has tag 0; `byte`
    UnsupportedObjectFlags,  // an object record begins with a byte of 0xF0 or above
    DuplicateProperty,       // one object holds two properties with the same name
    TooDeep,                 // objects and lists nest deeper than kDffMaxDepth
};

struct DffError {
    DffErrorKind kind = DffErrorKind::UnexpectedEnd;
    std::uint8_t byte = 0;  // the tag or byte found; 0 for the kinds without payload

    static constexpr DffError unexpected_end() { return {DffErrorKind::UnexpectedEnd, 0}; }
    static constexpr DffError unsupported_value_type(std::uint8_t tag) {
        return {DffErrorKind::UnsupportedValueType, tag};
    }
    static constexpr DffError decoding() { return {DffErrorKind::Decoding, 0}; }
    static constexpr DffError unexpected_byte(std::uint8_t found) { return {DffErrorKind::UnexpectedByte, found}; }
    static constexpr DffError unsupported_object_flags() { return {DffErrorKind::UnsupportedObjectFlags, 0}; }
    static constexpr DffError duplicate_property() { return {DffErrorKind::DuplicateProperty, 0}; }
    static constexpr DffError too_deep() { return {DffErrorKind::TooDeep, 0}; }

    friend constexpr bool operator==(const DffError&, const DffError&) = default;
};

// The kind's name as written above, e.g. "UnexpectedByte".
std::string_view kind_name(DffErrorKind kind) noexcept;

// A display text for logs and diagnostics, e.g. "unexpected byte 0x31 in DFF data". Not meant
// for end users.
std::string to_string(const DffError& error);

// The kind and its payload, e.g. "UnexpectedByte(49)"; for test output and traces.
std::ostream& operator<<(std::ostream& os, const DffError& error);

}  // namespace dff_convert
