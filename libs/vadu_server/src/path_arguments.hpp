#pragma once
// The path-argument parsers of the connection service: one per path placeholder, each total
// (the value or the exact message text of its failure, no state, never a throw on its input).
// Texts are percent-decoded path segments, read as connection_handle.hpp reads them.

#include <string>
#include <string_view>

#include "errors/result.hpp"
#include "vadu/params.hpp"
#include "connection_handle.hpp"

namespace vadu_server {

// "{connection_type}": exactly "net" or "serial" (case counts). Otherwise
// "unknown variant `X`, expected `net` or `serial`" with X the text as given.
errors::Result<ConnectionType, std::string> parse_connection_type(std::string_view text);

// "{socket_addr}": the grammar of parse_gateway_addr; a port failure gives its
// integer-conversion text, an address failure "invalid IP address syntax".
errors::Result<GatewayAddr, std::string> parse_socket_addr(std::string_view text);

// "{mem_type}": exactly "RAM" or "ram" (Ram), "EEPROM" or "eeprom" (Eeprom). Otherwise
// "unknown variant `X`, expected one of `RAM`, `ram`, `EEPROM`, `eeprom`".
errors::Result<vadu::MemType, std::string> parse_mem_type(std::string_view text);

// "{param}": "0x"/"0X" and hexadecimal digits, or decimal; above MAX_PARAMETER
// "too large parameter".
errors::Result<vadu::Param, std::string> parse_param(std::string_view text);

// "{bit}": as a parameter, at 8 bits; above 15 "too large bit number".
errors::Result<vadu::Bit, std::string> parse_bit(std::string_view text);

// "{param_range}": "<start>-<end>", each side in either notation, end excluded:
//   "invalid parameter range format", "too large start parameter", "too large end parameter",
//   "end parameter needs to be greater than start parameter", or a side's number failure.
errors::Result<vadu::ParamRange, std::string> parse_param_range(std::string_view text);

}  // namespace vadu_server
