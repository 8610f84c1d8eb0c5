/*
 * Writes the connection and window types as text in two forms: JSON for the web interface, and a
 * debug form that shows type and field names. Both forms walk the nested variants with std::visit
 * and append to a string the caller passes in, so an inner value is written straight into its
 * parent's text. The JSON is put together by hand, so its keys, tags and nulls have to agree with
 * the type descriptions that the TypeScript export is built from. serialize_window_config joins
 * the JSON pieces into one object and is the one writer here that reports failure through its
 * result.
 */
#include "desktop_ipc/types.hpp"

#include <nlohmann/json.hpp>

#include "text/debug_record.hpp"
#include "text/json_text.hpp"
#include "errors/overloaded.hpp"
#include "text/text.hpp"

namespace desktop_ipc {
namespace {

using errors::Overloaded;

// The text that `append` writes into an empty string.
std::string collect(const auto& append) {
    std::string out;
    append(out);
    return out;
}

// Text values pass through the JSON library for their quotes and escapes; keys go through
// json_key, which escapes nothing.
void json_string(std::string& out, std::string_view text) { text::append_json_text(out, nlohmann::json(text)); }

void json_key(std::string& out, std::string_view key) {
    out += '"';
    out += key;  // keys are fixed ASCII words
    out += "\":";
}

// The members that both connection types open with.
void json_serial_head(std::string& out, std::string_view port, const std::optional<std::uint16_t>& baudrate) {
    // The object is left open so that the caller can add members; whoever calls this must write
    // the closing brace. Port "COM3" with 9600 gives
    // {"type":"serial","serialPort":"COM3","baudrate":9600 and no more.
    out += "{\"type\":\"serial\",\"serialPort\":";
    json_string(out, port);
    out += ",\"baudrate\":";
    // An absent baudrate is written as null instead of being left out, as the nullable field in
    // the exported type expects.
    out += baudrate ? std::to_string(*baudrate) : "null";
}

// Leaves the object open too, for the same reason as json_serial_head.
void json_net_head(std::string& out, std::string_view socket_addr) {
    out += "{\"type\":\"net\",\"socketAddr\":";
    json_string(out, socket_addr);
}

// Returns the record unfinished, so that fmt_unit_connection_props can add the unit before calling
// finish.
text::DebugRecord debug_serial_head(std::string_view port, const std::optional<std::uint16_t>& baudrate) {
    text::DebugRecord record("Serial");
    // With a name alone, field gives the string to write the value into, which lets the formatters
    // nest without temporary texts.
    fmt_debug_str(port, record.field("serial_port"));
    record.field("baudrate", baudrate ? "Some(" + std::to_string(*baudrate) + ")" : "None");
    return record;
}

text::DebugRecord debug_net_head(std::string_view socket_addr) {
    text::DebugRecord record("Net");
    fmt_debug_str(socket_addr, record.field("socket_addr"));
    return record;
}

}  // namespace

std::string_view window_mode_tag(const WindowMode& mode) noexcept {
    // Indexed by the variant's position, so the tags must stand in the order of
    // WindowMode::Value's alternatives. The assertion below checks the count only: two swapped
    // tags would still compile and label the modes wrongly.
    static constexpr std::string_view tags[] = {
        "dev", "dff", "configurable-dff", "cfg", "configurable-cfg", "velmora-configurator", "modbus-helper", "log"};
    static_assert(std::size(tags) == std::variant_size_v<WindowMode::Value>);
    return tags[mode.value.index()];
}

void serialize_vadu_addr(const VaduAddr& value, std::string& out) {
    out += "{\"group\":";
    // std::to_string is needed for the decimal digits, since += with an integer would append a
    // single character. Group 1 and station 7 give {"group":1,"station":7}.
    out += std::to_string(value.group);
    out += ",\"station\":";
    out += std::to_string(value.station);
    out += '}';
}

// The two cases differ in JSON shape: the central unit is the bare string "central", a module is
// an object with one key, such as {"module":{"group":1,"station":7}}.
void serialize_vadu_unit(const VaduUnit& value, std::string& out) {
    std::visit(Overloaded{[&](const VaduUnit::Central&) { out += "\"central\""; },
                          [&](const VaduUnit::Module& m) {
                              out += "{\"module\":";
                              serialize_vadu_addr(m.addr, out);
                              out += '}';
                          }},
               value.value);
}

void serialize_vadu_connection_props(const VaduConnectionProps& value, std::string& out) {
    std::visit(
        Overloaded{[&](const VaduConnectionProps::Serial& s) { json_serial_head(out, s.serial_port, s.baudrate); },
                   [&](const VaduConnectionProps::Net& n) { json_net_head(out, n.socket_addr); }},
        value.value);
    // Closes the object that either head function left open.
    out += '}';
}

void serialize_unit_connection_props(const UnitConnectionProps& value, std::string& out) {
    std::visit(Overloaded{[&](const UnitConnectionProps::Serial& s) {
                              // The module in the same form as a gateway connection's unit,
                              // so that the web interface reads one shape for both.
                              json_serial_head(out, s.serial_port, s.baudrate);
                              out += ",\"vaduUnit\":";
                              // The serial case stores a bare address, so it is wrapped in a
                              // Module first; a serial connection therefore never yields
                              // "central".
                              serialize_vadu_unit(VaduUnit::Module{s.vadu_unit}, out);
                          },
                          [&](const UnitConnectionProps::Net& n) {
                              json_net_head(out, n.socket_addr);
                              out += ",\"vaduUnit\":";
                              serialize_vadu_unit(n.vadu_unit, out);
                          }},
               value.value);
    // Closes the object begun by the head function, after the unit has been added as its last
    // member.
    out += '}';
}

// The mode is flattened: its tag and members lie beside serverAddress and the rest in one object,
// not in an object of their own. A Dev window gives {"mode":"dev","serverAddress":...}. As "mode"
// comes first in each case, every later member can begin with a comma without checking whether it
// is the first.
errors::Result<std::string, std::string> serialize_window_config(const WindowConfig& config) {
    std::string out = "{\"mode\":\"";
    out += window_mode_tag(config.mode);
    out += '"';
    // The visitor's branches return nothing, so an empty document is noted here and turned into an
    // error once the visit is over.
    bool empty_json = false;
    auto dff_json = [&](const JsonText& json) {
        out += ',';
        json_key(out, "dffJson");
        // The document is pasted in as raw text, so JsonText has to hold a complete JSON value
        // already. Empty text would leave "dffJson":, with no value and make the whole
        // configuration unreadable; that is the one condition tested here.
        if (json.text.empty()) empty_json = true;
        out += json.text;
    };
    auto connection = [&](const UnitConnectionProps& props) {
        out += ',';
        json_key(out, "connection");
        serialize_unit_connection_props(props, out);
    };
    auto cfg_text = [&](const std::string& text) {
        out += ',';
        json_key(out, "cfgText");
        json_string(out, text);
    };
    std::visit(
        Overloaded{[](const WindowMode::Dev&) {},
                   [&](const WindowMode::Dff& m) {
                       dff_json(m.dff_json);
                       connection(m.connection);
                   },
                   [&](const WindowMode::ConfigurableDff& m) { dff_json(m.dff_json); },
                   [&](const WindowMode::Cfg& m) {
                       cfg_text(m.cfg_text);
                       connection(m.connection);
                   },
                   [&](const WindowMode::ConfigurableCfg& m) { cfg_text(m.cfg_text); },
                   [&](const WindowMode::VelmoraConfigurator& m) {
                       out += ',';
                       json_key(out, "scp");
                       // Absent options are written as null, so "scp" and "vaduCon" are present in
                       // each configurator window's object.
                       if (m.scp) json_string(out, *m.scp);
                       else out += "null";
                       out += ',';
                       json_key(out, "vaduCon");
                       if (m.vadu_con) serialize_vadu_connection_props(*m.vadu_con, out);
                       else out += "null";
                       out += ',';
                       json_key(out, "extract");
                       out += m.extract ? "true" : "false";
                   },
                   [](const WindowMode::ModbusHelper&) {}, [&](const WindowMode::Log& m) { connection(m.connection); }},
        config.mode.value);
    // Checked before the remaining members are added; the partly built text is dropped and the
    // caller gets only the error.
    if (empty_json) return errors::err(std::string("dffJson holds no JSON value"));
    out += ',';
    json_key(out, "serverAddress");
    json_string(out, config.server_address);
    out += ',';
    json_key(out, "authToken");
    json_string(out, config.auth_token);
    out += ',';
    json_key(out, "allowUnreleased");
    out += config.allow_unreleased ? "true" : "false";
    out += '}';
    return out;
}

// Writes the text in double quotes with escapes for quotes, backslashes and control characters. It
// works on code points, not bytes, so a character of several bytes is judged and written as a
// whole.
void fmt_debug_str(std::string_view text, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char32_t cp : text::utf8_to_code_points(text)) {
        switch (cp) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    out += "\\u{";
                    if (cp >= 0x10) out += hex[cp >> 4];
                    out += hex[cp & 0xF];
                    out += '}';
                } else {
                    // Everything else, non-ASCII characters included, is turned back into UTF-8
                    // unescaped.
                    text::append_utf8(out, cp);
                }
        }
    }
    out += '"';
}

void fmt_vadu_addr(const VaduAddr& value, std::string& out) {
    out += text::DebugRecord("VaduAddr").number("group", value.group).number("station", value.station).finish();
}

void fmt_vadu_unit(const VaduUnit& value, std::string& out) {
    std::visit(Overloaded{[&](const VaduUnit::Central&) { out += "Central"; },
                          [&](const VaduUnit::Module& m) {
                              // The address's own record goes between the parentheses, so a module
                              // shows both its case name and its type name.
                              out += "Module(";
                              fmt_vadu_addr(m.addr, out);
                              out += ')';
                          }},
               value.value);
}

void fmt_vadu_connection_props(const VaduConnectionProps& value, std::string& out) {
    // std::visit needs one return type from all branches. Both give an unfinished DebugRecord, so
    // finish can be called once on whichever comes back.
    out += std::visit(Overloaded{[&](const VaduConnectionProps::Serial& s) {
                                     return debug_serial_head(s.serial_port, s.baudrate);
                                 },
                                 [&](const VaduConnectionProps::Net& n) { return debug_net_head(n.socket_addr); }},
                      value.value)
               .finish();
}

void fmt_unit_connection_props(const UnitConnectionProps& value, std::string& out) {
    std::visit(Overloaded{[&](const UnitConnectionProps::Serial& s) {
                              auto record = debug_serial_head(s.serial_port, s.baudrate);
                              // The address is written directly, without the "Module(" wrapper;
                              // here the debug text differs from the JSON, which wraps it as a
                              // module.
                              fmt_vadu_addr(s.vadu_unit, record.field("vadu_unit"));
                              out += record.finish();
                          },
                          [&](const UnitConnectionProps::Net& n) {
                              auto record = debug_net_head(n.socket_addr);
                              // A network connection can point at the central unit or a module, so
                              // the full unit formatter is used here.
                              fmt_vadu_unit(n.vadu_unit, record.field("vadu_unit"));
                              out += record.finish();
                          }},
               value.value);
}

void fmt_window_mode(const WindowMode& value, std::string& out) {
    // Shared by the modes that carry a connection. The inner record is written into the string
    // that the outer record supplies for this field.
    auto connection = [](text::DebugRecord& record, const UnitConnectionProps& props) {
        fmt_unit_connection_props(props, record.field("connection"));
    };
    std::visit(Overloaded{[&](const WindowMode::Dev&) { out += "Dev"; },
                          [&](const WindowMode::Dff& m) {
                              text::DebugRecord record("Dff");
                              // The JSON document goes in as it stands, without the quotes and
                              // escapes that fmt_debug_str gives cfg_text, so line breaks in it
                              // are passed on to the record.
                              record.field("dff_json", m.dff_json.text);
                              connection(record, m.connection);
                              out += record.finish();
                          },
                          [&](const WindowMode::ConfigurableDff& m) {
                              out += text::DebugRecord("ConfigurableDff").field("dff_json", m.dff_json.text).finish();
                          },
                          [&](const WindowMode::Cfg& m) {
                              text::DebugRecord record("Cfg");
                              fmt_debug_str(m.cfg_text, record.field("cfg_text"));
                              connection(record, m.connection);
                              out += record.finish();
                          },
                          [&](const WindowMode::ConfigurableCfg& m) {
                              text::DebugRecord record("ConfigurableCfg");
                              fmt_debug_str(m.cfg_text, record.field("cfg_text"));
                              out += record.finish();
                          },
                          [&](const WindowMode::VelmoraConfigurator& m) {
                              text::DebugRecord record("VelmoraConfigurator");
                              fmt_debug_option(m.scp, record.field("scp"), fmt_debug_str);
                              fmt_debug_option(m.vadu_con, record.field("vadu_con"),
                                               [](const VaduConnectionProps& v, std::string& o) {
                                                   fmt_vadu_connection_props(v, o);
                                               });
                              record.flag("extract", m.extract);
                              out += record.finish();
                          },
                          [&](const WindowMode::ModbusHelper&) { out += "ModbusHelper"; },
                          [&](const WindowMode::Log& m) {
                              text::DebugRecord record("Log");
                              connection(record, m.connection);
                              out += record.finish();
                          }},
               value.value);
}

// The one-argument forms are for callers that want a string of their own. Passing two arguments
// inside the lambda selects the appending overload, so this does not call itself; the four
// functions below work the same way.
std::string fmt_vadu_addr(const VaduAddr& value) {
    return collect([&](std::string& o) { fmt_vadu_addr(value, o); });
}
std::string fmt_vadu_unit(const VaduUnit& value) {
    return collect([&](std::string& o) { fmt_vadu_unit(value, o); });
}
std::string fmt_vadu_connection_props(const VaduConnectionProps& value) {
    return collect([&](std::string& o) { fmt_vadu_connection_props(value, o); });
}
std::string fmt_unit_connection_props(const UnitConnectionProps& value) {
    return collect([&](std::string& o) { fmt_unit_connection_props(value, o); });
}
std::string fmt_window_mode(const WindowMode& value) {
    return collect([&](std::string& o) { fmt_window_mode(value, o); });
}

}  // namespace desktop_ipc
