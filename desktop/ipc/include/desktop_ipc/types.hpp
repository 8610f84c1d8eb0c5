#pragma once
// The records that carry a window's start-up configuration from the shell to the web interface,
// with their compact JSON writers and their debug texts.
//
// The records travel one way: the shell writes them as JSON and never reads them back. Every
// writer is compact (no white space), writes members in a fixed order and writes an absent
// optional value as null, never leaving the member out. Texts get standard JSON escaping
// ('"', '\\', \b \t \n \f \r, other control characters as \u00xx in lower case; "/" and
// non-ASCII characters as they are).
//
// Debug texts follow the usual record form: `Name { field: value, ... }` for named fields,
// `Name(value)` for one unnamed field, `Name` for no data, texts in double quotes with
// backslash escapes, `Some(value)` / `None` for optional values.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "errors/result.hpp"

namespace desktop_ipc {

// A JSON value held as its compact text. The shell takes the text from the DFF reader's JSON
// form (text::json_text of dff_node_to_json, keys in ascending byte order) and the writers
// copy it verbatim, so a large tree is never parsed again. An empty text holds no value.
struct JsonText {
    std::string text;

    bool operator==(const JsonText&) const = default;
};

// A module's address on the bus. JSON: {"group":G,"station":S}.
struct VaduAddr {
    std::uint8_t group = 0;
    std::uint8_t station = 0;

    bool operator==(const VaduAddr&) const = default;
};

// The unit that a gateway connection addresses. JSON: "central" or {"module":{"group":..,"station":..}}.
struct VaduUnit {
    struct Central {
        bool operator==(const Central&) const = default;
    };
    struct Module {
        VaduAddr addr;
        bool operator==(const Module&) const = default;
    };
    using Value = std::variant<Central, Module>;

    Value value;

    VaduUnit() = default;  // Central
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, VaduUnit> && std::constructible_from<Value, T>) VaduUnit(T&& v)
        : value(std::forward<T>(v)) {}

    bool operator==(const VaduUnit&) const = default;
};

// How the bus is reached, without a unit. JSON, tagged by "type":
// {"type":"serial","serialPort":"COM1","baudrate":null} / {"type":"net","socketAddr":"10.0.0.1"}.
struct VaduConnectionProps {
    struct Serial {
        std::string serial_port;                // as the command line gave it
        std::optional<std::uint16_t> baudrate;  // absent when none was given
        bool operator==(const Serial&) const = default;
    };
    struct Net {
        std::string socket_addr;  // as the command line gave it; the port may be missing
        bool operator==(const Net&) const = default;
    };
    using Value = std::variant<Serial, Net>;

    Value value;

    VaduConnectionProps() = default;  // Serial with an empty port
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, VaduConnectionProps> && std::constructible_from<Value, T>)
        VaduConnectionProps(T&& v)
        : value(std::forward<T>(v)) {}

    bool operator==(const VaduConnectionProps&) const = default;
};

// A connection together with the unit it addresses; a serial connection always addresses a
// module, written as a gateway connection's module is. JSON, tagged by "type":
// {"type":"serial","serialPort":"COM1","baudrate":4800,"vaduUnit":{"module":{"group":0,"station":1}}} /
// {"type":"net","socketAddr":"10.0.0.1:1024","vaduUnit":"central"}.
struct UnitConnectionProps {
    struct Serial {
        std::string serial_port;
        std::optional<std::uint16_t> baudrate;
        VaduAddr vadu_unit;
        bool operator==(const Serial&) const = default;
    };
    struct Net {
        std::string socket_addr;
        VaduUnit vadu_unit;
        bool operator==(const Net&) const = default;
    };
    using Value = std::variant<Serial, Net>;

    Value value;

    UnitConnectionProps() = default;  // Serial with an empty port
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, UnitConnectionProps> && std::constructible_from<Value, T>)
        UnitConnectionProps(T&& v)
        : value(std::forward<T>(v)) {}

    bool operator==(const UnitConnectionProps&) const = default;
};

// What a window shows, with the data it needs. Tags ("mode"): "dev", "dff", "configurable-dff",
// "cfg", "configurable-cfg", "velmora-configurator", "modbus-helper", "log".
struct WindowMode {
    struct Dev {
        bool operator==(const Dev&) const = default;
    };
    struct Dff {
        JsonText dff_json;               // "dffJson", nested JSON (an object, not a string)
        UnitConnectionProps connection;  // "connection"
        bool operator==(const Dff&) const = default;
    };
    struct ConfigurableDff {
        JsonText dff_json;
        bool operator==(const ConfigurableDff&) const = default;
    };
    struct Cfg {
        std::string cfg_text;  // "cfgText"
        UnitConnectionProps connection;
        bool operator==(const Cfg&) const = default;
    };
    struct ConfigurableCfg {
        std::string cfg_text;
        bool operator==(const ConfigurableCfg&) const = default;
    };
    struct VelmoraConfigurator {
        std::optional<std::string> scp;               // "scp": the project file's text
        std::optional<VaduConnectionProps> vadu_con;  // "vaduCon"
        bool extract = false;                         // "extract"
        bool operator==(const VelmoraConfigurator&) const = default;
    };
    struct ModbusHelper {
        bool operator==(const ModbusHelper&) const = default;
    };
    struct Log {
        UnitConnectionProps connection;
        bool operator==(const Log&) const = default;
    };
    using Value = std::variant<Dev, Dff, ConfigurableDff, Cfg, ConfigurableCfg, VelmoraConfigurator, ModbusHelper, Log>;

    Value value;

    WindowMode() = default;  // Dev
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, WindowMode> && std::constructible_from<Value, T>) WindowMode(T&& v)
        : value(std::forward<T>(v)) {}

    bool operator==(const WindowMode&) const = default;
};

// The start-up configuration of one window. JSON: one object, the mode flattened into it:
// {"mode":<tag>, <the mode's members>, "serverAddress":..,"authToken":..,"allowUnreleased":..}.
struct WindowConfig {
    WindowMode mode;
    std::string server_address;  // "127.0.0.1:<port>" of the local HTTP server
    std::string auth_token;      // the API token, standard base64 with padding
    bool allow_unreleased = false;

    bool operator==(const WindowConfig&) const = default;
};

// The tag of a mode as written in "mode", e.g. "configurable-dff".
std::string_view window_mode_tag(const WindowMode& mode) noexcept;

// JSON writers: each appends the value's compact JSON to `out`.
void serialize_vadu_addr(const VaduAddr& value, std::string& out);
void serialize_vadu_unit(const VaduUnit& value, std::string& out);
void serialize_vadu_connection_props(const VaduConnectionProps& value, std::string& out);
void serialize_unit_connection_props(const UnitConnectionProps& value, std::string& out);

// The whole JSON text of a window's configuration, or the writer's error text. The only
// failing case is a `dff_json` that holds no text ("dffJson holds no JSON value").
errors::Result<std::string, std::string> serialize_window_config(const WindowConfig& config);

// Debug texts, appended to `out`; the second form returns the text.
//   VaduAddr { group: 0, station: 1 }
//   Central / Module(VaduAddr { group: 0, station: 1 })
//   Serial { serial_port: "COM1", baudrate: Some(4800) } / Net { socket_addr: "10.0.0.1" }
//   Serial { serial_port: "COM1", baudrate: None, vadu_unit: VaduAddr { group: 0, station: 1 } }
//   Net { socket_addr: "192.168.0.234:1024", vadu_unit: Central }
void fmt_vadu_addr(const VaduAddr& value, std::string& out);
void fmt_vadu_unit(const VaduUnit& value, std::string& out);
void fmt_vadu_connection_props(const VaduConnectionProps& value, std::string& out);
void fmt_unit_connection_props(const UnitConnectionProps& value, std::string& out);
std::string fmt_vadu_addr(const VaduAddr& value);
std::string fmt_vadu_unit(const VaduUnit& value);
std::string fmt_vadu_connection_props(const VaduConnectionProps& value);
std::string fmt_unit_connection_props(const UnitConnectionProps& value);

// The debug text of a mode, as the "Building window: " log line shows it: the variant name
// with the fields dff_json (its compact JSON text as it stands), connection, cfg_text, scp,
// vadu_con and extract, e.g. `Dev`,
// `Log { connection: Net { socket_addr: "127.0.0.1", vadu_unit: Central } }`,
// `VelmoraConfigurator { scp: None, vadu_con: Some(Serial { serial_port: "COM3", baudrate: Some(9600) }), extract:
// false }`.
void fmt_window_mode(const WindowMode& value, std::string& out);
std::string fmt_window_mode(const WindowMode& value);

// A text in its debug form, appended to `out`: in double quotes, with \" \\ \n \r \t \0 and
// the other control characters as \u{..}; invalid UTF-8 is shown as U+FFFD.
void fmt_debug_str(std::string_view text, std::string& out);

// An optional value in its debug form: `Some(<value>)`, the value written by `append(value, out)`,
// or `None`.
template <class T, class F>
void fmt_debug_option(const std::optional<T>& value, std::string& out, F&& append) {
    if (!value) {
        out += "None";
        return;
    }
    out += "Some(";
    append(*value, out);
    out += ')';
}

}  // namespace desktop_ipc
