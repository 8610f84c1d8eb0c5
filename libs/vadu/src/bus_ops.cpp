#include "vadu/bus_ops.hpp"

#include "text/text.hpp"

namespace vadu {
namespace {

// One or more ASCII digits after at most one "+", fitting 64 bits.
template <class U>
std::optional<U> decimal(const std::string& text) {
    auto r = text::parse_unsigned<U>(text);
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace

std::optional<std::string> parse_type_enquiry_payload(ByteSpan payload) {
    if (payload.size() < 3) return std::nullopt;
    return bytes_to_text(payload);
}

std::optional<ExtendedDeviceInfo> parse_extended_payload(ByteSpan payload) {
    if (payload.size() < 3) return std::nullopt;
    if (std::find(payload.begin(), payload.end(), std::uint8_t{0}) == payload.end()) {
        // The short form: a type-enquiry text that must carry the suffix.
        auto info = parse_type_reply(text::windows1252_to_utf8(payload));
        if (!info || !info->suffix) return std::nullopt;
        return ExtendedDeviceInfo(ExtendedDeviceInfo::Short{info->device_type, info->version, *info->suffix});
    }
    auto pieces = split_nul_texts(payload);
    if (pieces.size() < 6) return std::nullopt;
    ExtendedDeviceInfo::Full full;
    full.device_type = parse_device_type(pieces[0]);
    auto variant = decimal<std::uint8_t>(pieces[1]);
    if (!variant) return std::nullopt;
    full.variant = *variant;
    if (!pieces[2].empty()) {
        auto option = decimal<std::uint16_t>(pieces[2]);
        if (!option) return std::nullopt;
        full.option = *option;
    }
    auto fw = parse_version(pieces[3]);
    if (!fw) return std::nullopt;
    full.fw_ver = *fw;
    if (!pieces[4].empty()) {
        auto plc = parse_version(pieces[4]);
        if (!plc) return std::nullopt;
        full.plc_ver = *plc;
    }
    auto serial = decimal<std::uint64_t>(pieces[5]);
    if (!serial) return std::nullopt;
    full.serial_nr = *serial;
    return ExtendedDeviceInfo(std::move(full));
}

std::optional<std::uint16_t> parse_word_payload(ByteSpan payload) {
    if (payload.size() != 4) return std::nullopt;
    return hex4_to_u16(payload);
}

bool needs_single_mode(const UnitCache* unit, MemType mem) noexcept {
    if (!unit) return true;
    std::optional<DeviceType> type;
    Version version;
    if (unit->extended_enquiry && unit->extended_enquiry->result.ok()) {
        const auto& info = unit->extended_enquiry->result.value();
        type = info.device_type();
        version = info.firmware_version();
    } else if (unit->type_enquiry && unit->type_enquiry->result.ok()) {
        if (auto parsed = parse_type_reply(unit->type_enquiry->result.value())) {
            type = parsed->device_type;
            version = parsed->version;
        }
    }
    if (!type) return true;
    if (mem == MemType::Ram) return false;
    if (!type->is_known() || type->is(MODEL_EEPROM_SINGLE_READS)) return true;
    if (type->is(MODEL_DAMPER)) return version.major < 3 || (version.major == 3 && version.minor < 86);
    return false;
}

void check_param_range(const ParamRange& r) noexcept {
    if (r.is_empty()) errors::fatal("assertion failed: !param_range.is_empty()");
    if (r.end > MAX_PARAMETER + 1) errors::fatal("assertion failed: param_range.end <= MAX_PARAMETER + 1");
}

}  // namespace vadu
