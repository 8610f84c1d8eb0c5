#pragma once
// The bus operations: one routine that carries out every task over any Transport.
//
// A task for a module travels as bus frames (built and decoded by vadu/bus_protocol.hpp) that
// the transport carries; a task for the central unit uses the transport's central-unit
// services. Every task is answered on its reply channel first; then the routine hands back
// what the connection's value cache should learn from it.

#include <optional>
#include <string>

#include "runtime/asio.hpp"
#include "vadu/byte_text.hpp"
#include "vadu/devices.hpp"
#include "vadu/tasks.hpp"
#include "vadu/transport.hpp"
#include "vadu/value_cache.hpp"

namespace vadu {

// Carries out one task over `transport`; `cache` is only read (by module range reads).
runtime::awaitable<std::optional<CacheUpdate>> execute_task(BusTask task, Transport& transport,
                                                            const ValueCache& cache);

// Checks of reply payloads; none means InvalidReply.
std::optional<std::string> parse_type_enquiry_payload(ByteSpan payload);  // at least 3 bytes
std::optional<ExtendedDeviceInfo> parse_extended_payload(ByteSpan payload);
std::optional<std::uint16_t> parse_word_payload(ByteSpan payload);  // exactly four hex digits

// Whether a range read of this module starts one parameter per frame: nothing known about
// the module, RAM or EEPROM; for EEPROM also an unknown model, the model that reads EEPROM one
// parameter at a time, and the damper module below firmware 3.86.
bool needs_single_mode(const UnitCache* unit, MemType mem) noexcept;

// The two range invariants of the path parser; a broken one stops the program.
void check_param_range(const ParamRange& r) noexcept;

}  // namespace vadu
