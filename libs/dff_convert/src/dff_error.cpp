/*
 * Renders a DffError as text in three ways: the bare name of its kind, a message for people, and a
 * stream form that puts the kind's name before the byte concerned. The byte is read only for an
 * unsupported value type or an unexpected byte; the other kinds are rendered without it.
 */
#include "dff_convert/dff_error.hpp"

#include <cstdio>
#include <ostream>

#include "dff_convert/dff_reader.hpp"

namespace dff_convert {

std::string_view kind_name(DffErrorKind kind) noexcept {
    switch (kind) {
        case DffErrorKind::UnexpectedEnd:
            return "UnexpectedEnd";
        case DffErrorKind::UnsupportedValueType:
            return "UnsupportedValueType";
        case DffErrorKind::Decoding:
            return "Decoding";
        case DffErrorKind::UnexpectedByte:
            return "UnexpectedByte";
        case DffErrorKind::UnsupportedObjectFlags:
            return "UnsupportedObjectFlags";
        case DffErrorKind::DuplicateProperty:
            return "DuplicateProperty";
        case DffErrorKind::TooDeep:
            return "TooDeep";
    }
    // Reached only by a value that matches no case above; with no default label, a compiler can
    // warn when a new kind lacks its case.
    return "unknown";
}

std::string to_string(const DffError& error) {
    switch (error.kind) {
        case DffErrorKind::UnexpectedEnd:
            return "unexpected end of the DFF data";
        case DffErrorKind::UnsupportedValueType:
            return "unsupported DFF value type " + std::to_string(error.byte);
        case DffErrorKind::Decoding:
            return "DFF string value is not valid UTF-16 or UTF-8";
        case DffErrorKind::UnexpectedByte: {
            char hex[8];
            // Two digits, zero-padded: byte 10 gives "0x0A".
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(error.byte));
            return std::string("unexpected byte ") + hex + " in DFF data";
        }
        case DffErrorKind::UnsupportedObjectFlags:
            return "unsupported DFF object flags";
        case DffErrorKind::DuplicateProperty:
            return "duplicate property in a DFF object";
        case DffErrorKind::TooDeep:
            return "DFF objects and lists nested more than " + std::to_string(kDffMaxDepth) + " levels deep";
    }
    return "unknown DFF error";
}

std::ostream& operator<<(std::ostream& os, const DffError& error) {
    os << kind_name(error.kind);
    if (error.kind == DffErrorKind::UnsupportedValueType || error.kind == DffErrorKind::UnexpectedByte) {
        // The cast makes the stream print a number, not a character: tag 14 gives
        // "UnsupportedValueType(14)".
        os << '(' << static_cast<unsigned>(error.byte) << ')';
    }
    return os;
}

}  // namespace dff_convert
