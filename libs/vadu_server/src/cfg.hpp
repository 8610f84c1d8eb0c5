#pragma once
// The cfg text: parameter values by parameter address for one unit, as uploaded by the web
// interface. `parse_cfg` turns it into the ordered list of parameter writes that a cfg write
// stream then sends, one after the other.
//
// Format (the text is UTF-8, read as code points):
//   - any number of U+FEFF at the very start are ignored;
//   - tab, line feed, form feed, carriage return and space separate tokens; nothing else does;
//   - "#" starts a comment up to and including the next line feed (or the end of the text);
//   - "P"/"p" (EEPROM) or "R"/"r" (RAM) directly followed by four hexadecimal digits starts a
//     block at that parameter address (at most MAX_PARAMETER);
//   - four hexadecimal digits are a value for the next parameter of the current block.
// A text whose first characters after the leading U+FEFF and Unicode white space are "#@raw"
// is raw: its writes are returned in reading order. Any other text is reordered so that the
// parameters 0, 1, 17, 18 and 128 are written last, in a fixed order, and the unit gets the
// writes that bracket a configuration change (see parse_cfg).

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/result.hpp"
#include "vadu/params.hpp"

namespace vadu_server {

// One parameter write.
struct CfgWrite {
    vadu::Param param = 0;  // 0 to MAX_PARAMETER
    std::uint16_t value = 0;
    vadu::MemType mem_type = vadu::MemType::Ram;

    friend bool operator==(const CfgWrite&, const CfgWrite&) = default;
};

// "(18, Ram, 0x0005)"; for test output and traces.
std::string debug_cfg_write(const CfgWrite& w);
std::ostream& operator<<(std::ostream& os, const CfgWrite& w);

// Why a cfg text did not parse.
struct CfgError {
    enum class Kind : std::uint8_t {
        SyntaxError,              // `message` tells what
        ParamPointerOutOfBounds,  // a block address or a value's parameter above MAX_PARAMETER
        EmptyCfg,                 // no value at all
    };

    Kind kind = Kind::EmptyCfg;
    std::string message;  // SyntaxError only

    static CfgError syntax(std::string message) { return {Kind::SyntaxError, std::move(message)}; }
    static CfgError param_pointer_out_of_bounds() { return {Kind::ParamPointerOutOfBounds, {}}; }
    static CfgError empty_cfg() { return {Kind::EmptyCfg, {}}; }

    friend bool operator==(const CfgError&, const CfgError&) = default;
};

// The display text, the body of the 400 answer:
//   SyntaxError              "Cfg parsing error: " + message
//   ParamPointerOutOfBounds  "Cfg error: Parameter pointer out of bounds"
//   EmptyCfg                 "Cfg error: Empty cfg"
// The syntax messages are "EOF encountered while reading parameter position",
// "EOF encountered while reading parameter value",
// "Failed to parse parameter position: " + the block letter and the four characters after it,
// "Failed to parse parameter value: " + the four characters,
// "Unexpected character: '" + the character + "'", and
// "Encountered parameter value before parameter position".
std::string to_string(const CfgError& e);
std::ostream& operator<<(std::ostream& os, const CfgError& e);

// Reads the text once, stopping at the first error. A text without any value is EmptyCfg,
// raw or not. For a text that is not raw, the writes of the parameters 0, 1, 17, 18 and 128
// are held back (only the last write of each number remains, whatever its memory type) and
// the list becomes:
//   RAM 18 := 0 (only when 18 was written), every other write in reading order,
//   then the remaining writes of 128, 18, 17, 1 and 0 in this order, then RAM 0 := 0xFFFF.
errors::Result<std::vector<CfgWrite>, CfgError> parse_cfg(std::string_view text);

}  // namespace vadu_server
