#pragma once
// The DFF file of the program tests: one form of the given client size with one label.

#include <cstdint>
#include <string>

#include "dff_stream_writer.hpp"

namespace shell_test {

inline std::string dff_form(int width, int height) {
    using namespace dff_test;
    const Bytes bytes = file(Obj{"TVADUForm",
                                 "Form1",
                                 {{"ClientWidth", v_int16(static_cast<std::int16_t>(width))},
                                  {"ClientHeight", v_int16(static_cast<std::int16_t>(height))},
                                  {"Caption", v_str("Damper")}},
                                 {Obj{"TLabel", "Label1", {{"Caption", v_str("Flow")}}, {}}}});
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace shell_test
