#pragma once
// Device types, versions and the identity texts of modules: the type-enquiry answer, the
// extended-enquiry answer, the central unit's identity and the module name.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace vadu {

// The model table: the 22 module models in their fixed order (position = enumerator value).
enum class Model : std::uint8_t {
    Dmb,
    Dmc,
    Dma,
    Dmd,
    Ioa,
    Iob,
    Gtv,
    Gtw,
    Ctr,
    Ioc,
    Npa,
    Iod,
    Ioe,
    Iol,
    Pna,
    Oua,
    Oub,
    Ouc,
    Ioh,
    Ioj,
    Iok,
    Npb,
};

inline constexpr std::size_t MODEL_COUNT = 22;
inline constexpr std::array<std::string_view, MODEL_COUNT> MODEL_CODES = {
    "DMB", "DMC", "DMA", "DMD", "IOA", "IOB", "GTV", "GTW", "CTR", "IOC", "NPA",
    "IOD", "IOE", "IOL", "PNA", "OUA", "OUB", "OUC", "IOH", "IOJ", "IOK", "NPB",
};

// The models that rules single out.
inline constexpr Model MODEL_EEPROM_SINGLE_READS = Model::Dmc;  // EEPROM ranges one parameter at a time
inline constexpr Model MODEL_DAMPER = Model::Dma;               // the damper module
inline constexpr Model MODEL_CENTRAL_AT_63 = Model::Gtv;        // its central unit answers at 00:63
inline constexpr Model MODEL_GATEWAY = Model::Gtw;
inline constexpr Model MODEL_CENTRAL_UNIT = Model::Ctr;
inline constexpr Model MODEL_USB_INTERFACE = Model::Npa;
inline constexpr Model MODEL_SERIAL_INTERFACE = Model::Npb;
// The models that keep a module name in EEPROM.
inline constexpr std::array<Model, 5> MODELS_WITH_MODULE_NAME = {Model::Dmb, Model::Dmc, Model::Dma, Model::Dmd,
                                                                 Model::Ioj};

constexpr std::string_view model_code(Model m) noexcept { return MODEL_CODES[static_cast<std::size_t>(m)]; }

// A model of the table, or the text that named none (possibly empty).
class DeviceType {
public:
    DeviceType() = default;  // Unknown with the empty text
    DeviceType(Model m) : model_(m) {}
    static DeviceType unknown(std::string text) {
        DeviceType t;
        t.text_ = std::move(text);
        return t;
    }

    bool is_known() const noexcept { return model_.has_value(); }
    std::optional<Model> model() const noexcept { return model_; }
    bool is(Model m) const noexcept { return model_ == m; }
    // The text of an Unknown type; empty for a model.
    const std::string& unknown_text() const noexcept { return text_; }

    friend bool operator==(const DeviceType&, const DeviceType&) = default;

private:
    std::optional<Model> model_;
    std::string text_;
};

// Exactly a code of the table (case-sensitive) gives that model; anything else Unknown with
// the whole text.
DeviceType parse_device_type(std::string_view text);
// The model code, the Unknown text, or "Unknown" for the empty text.
std::string fmt_device_type(const DeviceType& t);
// Whether the model keeps a module name in EEPROM.
bool has_module_name(const DeviceType& t) noexcept;

struct Version {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t patch = 0;
    friend constexpr bool operator==(const Version&, const Version&) = default;
    friend constexpr auto operator<=>(const Version&, const Version&) = default;
};

// Two or three decimal numbers of 0 to 65535 joined by "." (a missing patch is 0).
std::optional<Version> parse_version(std::string_view text);
// Always three numbers: "3.86.0".
std::string fmt_version(const Version& v);

// The parsed type-enquiry answer.
struct DeviceInfo {
    DeviceType device_type;
    Version version;
    std::optional<std::uint16_t> suffix;  // three hexadecimal digits, 0x000 to 0xFFF
    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

// "ABC V1.23", "ABC ver 2.0.1:0aF", ...: a code of three characters, a blank, "V" with
// optional "E" and "R" (either case), an optional blank, two or three numbers, an optional
// ":" and three hexadecimal digits; text after that is ignored. None without a match or with
// a number above 65535.
std::optional<DeviceInfo> parse_type_reply(std::string_view text);

// The answer of an extended enquiry.
struct ExtendedDeviceInfo {
    struct Full {
        DeviceType device_type;
        std::uint8_t variant = 0;
        std::optional<std::uint16_t> option;
        Version fw_ver;
        std::optional<Version> plc_ver;
        std::uint64_t serial_nr = 0;
        friend bool operator==(const Full&, const Full&) = default;
    };
    struct Short {
        DeviceType device_type;
        Version version;
        std::uint16_t suffix = 0;
        friend bool operator==(const Short&, const Short&) = default;
    };

    std::variant<Full, Short> form;

    ExtendedDeviceInfo(Full f) : form(std::move(f)) {}
    ExtendedDeviceInfo(Short s) : form(std::move(s)) {}

    bool is_full() const noexcept { return form.index() == 0; }
    const DeviceType& device_type() const noexcept;
    // fw_ver of the full form, version of the short form.
    const Version& firmware_version() const noexcept;

    friend bool operator==(const ExtendedDeviceInfo&, const ExtendedDeviceInfo&) = default;
};

// The identity of a connection's central unit. JSON: {"device_type": "...", "version": "..."
// or null}, in this order.
struct CentralUnitResponse {
    DeviceType device_type;
    std::optional<Version> version;
    friend bool operator==(const CentralUnitResponse&, const CentralUnitResponse&) = default;
};

void to_json(nlohmann::ordered_json& j, const CentralUnitResponse& r);
void to_json(nlohmann::json& j, const CentralUnitResponse& r);

struct ParsedModuleName {
    DeviceType device_type;
    std::uint8_t variant = 0;
    std::uint16_t option = 0;
    std::optional<Version> version;
    friend bool operator==(const ParsedModuleName&, const ParsedModuleName&) = default;
};

// "DMA-1_004 V1.23", "IOJ_021", "DMD004V1.2.3", ...: a letter and two letters or digits,
// an optional "-" and variant, an optional "_" or blank, a three-digit option, an optional
// "_" or blank, and an optional version (prefix V/VE/VER/VR in either case, then one digit,
// an optional "." or ",", and digits; or three numbers joined by "."). None without a match
// or with a number too large for its field. The damper module with variant 0 takes variant 1
// for the options 20, 21, 25 and 123.
std::optional<ParsedModuleName> parse_module_name(std::string_view text);

}  // namespace vadu
