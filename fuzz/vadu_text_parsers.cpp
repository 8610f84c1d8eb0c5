// Feeds arbitrary text to the parsers of outside texts of the device-bus library: bus
// addresses, versions, type-enquiry answers, module names, and the text codec. Whatever
// parses must be written back to a text that parses to the same value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vadu/bus_protocol.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/devices.hpp"
#include "vadu/bus_addr.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto addr = vadu::parse_bus_addr(text)) {
        check(addr->is_module() || *addr == vadu::BusAddr::all());
        const auto back = vadu::parse_bus_addr(vadu::fmt_bus_addr(*addr));
        check(back.ok() && *back == *addr);
        (void)vadu::encode_selector(vadu::Selector{*addr});
        (void)vadu::next_scan_addr(*addr);
    }

    if (const auto v = vadu::parse_version(text)) {
        check(vadu::parse_version(vadu::fmt_version(*v)) == v);
    }

    const auto type = vadu::parse_device_type(text);
    check(type.is_known() || type.unknown_text() == text);

    if (const auto info = vadu::parse_type_reply(text)) {
        std::string again = vadu::fmt_device_type(info->device_type);
        if (again.size() == 3 || !info->device_type.is_known()) {
            // Rebuild the answer from its parts: the same code, version and suffix.
            const std::u32string cps = text::utf8_to_code_points(text);
            again = text::code_points_to_utf8(std::u32string_view(cps).substr(0, 3)) + " V" +
                    vadu::fmt_version(info->version);
            if (info->suffix) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                again += ':';
                again += kHex[(*info->suffix >> 8) & 0xF];
                again += kHex[(*info->suffix >> 4) & 0xF];
                again += kHex[*info->suffix & 0xF];
            }
            check(vadu::parse_type_reply(again) == info);
        }
    }

    if (const auto name = vadu::parse_module_name(text)) {
        check(name->option <= 999);
    }

    const auto encoded = vadu::encode_text(text);
    const auto words = vadu::string_to_params(text, 1 + size % 8);
    check(words.words.size() == 1 + size % 8);
    (void)vadu::params_to_string(words.words);

    // Every byte decodes, and the decoded text encodes back to the same bytes.
    const vadu::ByteSpan bytes(data, size);
    const auto round = vadu::encode_text(text::windows1252_to_utf8(bytes));
    check(round.bytes == vadu::Bytes(bytes.begin(), bytes.end()));
    (void)encoded;
    (void)vadu::hex_to_bytes(text);
    (void)vadu::parse_decimal_u8(bytes);
    (void)vadu::parse_decimal_u16(bytes);
    return 0;
}
