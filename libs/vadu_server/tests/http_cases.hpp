#pragma once
// Request cases shared by the pipeline tests (pure) and the server tests (over loopback).

namespace http_test {

struct PathErrorCase {
    const char* target;
    const char* message;
};

// Each path value that does not parse, answered 404 with the parser's message as plain text.
inline constexpr PathErrorCase PATH_ERROR_CASES[] = {
    {"/NET/127.0.0.1/units/00:01/ram/param/5", "unknown variant `NET`, expected `net` or `serial`"},
    {"/serial/COM1/units/00:01/Ram/param/5", "unknown variant `Ram`, expected one of `RAM`, `ram`, `EEPROM`, `eeprom`"},
    {"/serial/COM1/units/00:01/r%2Fm/param/5",
     "unknown variant `r%2Fm`, expected one of `RAM`, `ram`, `EEPROM`, `eeprom`"},
    {"/serial/COM1/units/64:1/ram/param/5", "Address segment out of range"},
    {"/serial/COM1/units/1-2/ram/param/5", "Unable to parse the VADU address"},
    {"/serial/COM1/units/00:01/ram/param/16384", "too large parameter"},
    {"/serial/COM1/units/00:01/ram/param/0x4000", "too large parameter"},
    {"/serial/COM1/units/00:01/ram/param/70000", "number too large to fit in target type"},
    {"/serial/COM1/units/00:01/ram/param/abc", "invalid digit found in string"},
    {"/serial/COM1/units/00:01/ram/param/5/bit/16", "too large bit number"},
    {"/serial/COM1/units/00:01/ram/param/5/bit/256", "number too large to fit in target type"},
    {"/serial/COM1/units/00:01/ram/param/5/bit/0x", "invalid digit found in string"},
    {"/serial/COM1/units/00:01/ram/param/5-5", "end parameter needs to be greater than start parameter"},
    {"/serial/COM1/units/00:01/ram/param/6-5", "end parameter needs to be greater than start parameter"},
    {"/serial/COM1/units/00:01/ram/param/0-16385", "too large end parameter"},
    {"/serial/COM1/units/00:01/ram/param/16384-16385", "too large start parameter"},
    {"/serial/COM1/units/00:01/ram/param/1-2-3", "invalid parameter range format"},
    {"/serial/COM1/units/00:01/ram/string/5", "invalid parameter range format"},
    {"/serial/COM1/units/00:01/ram/param/x-5", "invalid digit found in string"},
    {"/net/127.0.0.1:99999/bus-status", "number too large to fit in target type"},
    {"/net/localhost/bus-status", "invalid IP address syntax"},
    {"/net/127.0.0.1:/bus-status", "invalid IP address syntax"},
    // the first value in pattern order wins
    {"/serial/COM1/units/64:1/Ram/param/99999", "Address segment out of range"},
    // a bad path value is answered before the route parses the handle
    {"/serial/COM3:1234/units/1-2/ram/param/5", "Unable to parse the VADU address"},
};

}  // namespace http_test
