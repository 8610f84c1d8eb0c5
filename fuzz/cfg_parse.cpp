// Feeds arbitrary bytes to the cfg parser. A successful parse is a non-empty list of writes to
// parameters within range; a text that is not raw always ends with RAM 0 := 0xFFFF and holds
// at most one write of each of the parameters 0, 1, 17 and 128. A failure has a display text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vadu/params.hpp"
#include "cfg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto r = vadu_server::parse_cfg(text);
    if (!r) {
        if (vadu_server::to_string(r.error()).empty()) __builtin_trap();
        return 0;
    }
    const auto& writes = *r;
    if (writes.empty()) __builtin_trap();
    for (const auto& w : writes)
        if (w.param > vadu::MAX_PARAMETER) __builtin_trap();
    const vadu_server::CfgWrite last{0, 0xFFFF, vadu::MemType::Ram};
    if (writes.back() == last) {
        // Either reordered or a raw text that happens to end so; the reordered form keeps each
        // of these parameters once at most, the final write aside.
        int counts[4] = {0, 0, 0, 0};
        for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
            switch (writes[i].param) {
                case 0:
                    ++counts[0];
                    break;
                case 1:
                    ++counts[1];
                    break;
                case 17:
                    ++counts[2];
                    break;
                case 128:
                    ++counts[3];
                    break;
                default:
                    break;
            }
        }
        const bool maybe_raw = text.find("#@raw") != std::string_view::npos;
        for (int c : counts)
            if (c > 1 && !maybe_raw) __builtin_trap();
    } else if (text.find("#@raw") == std::string_view::npos) {
        __builtin_trap();  // only a raw text may end otherwise
    }
    return 0;
}
