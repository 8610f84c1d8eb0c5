#pragma once
// The route handlers, one per row of the route table (their resource names).
//
// Every route that reaches the bus sends exactly one task on its connection's queue and awaits
// its one-shot answer, with no time limit of its own. A queue that no longer takes tasks or a
// reply channel closed unanswered ends the request with 500 and a JSON string naming the
// case; a bus error answers its problem detail with the status of its kind.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include <memory>

#include "platform/asio.hpp"
#include "vadu/params.hpp"
#include "vadu/selectors.hpp"
#include "vadu_server/handler.hpp"
#include "vadu_server/http/app.hpp"

namespace vadu_server::http {

using RouteFn = platform::awaitable<Reply> (*)(RouteCall&, RouteContext&);

platform::awaitable<Reply> get_central_unit(RouteCall&, RouteContext&);
platform::awaitable<Reply> scan_central_unit_vadu_addr(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_bus_status(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_module_type_enquiry(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_central_type_enquiry(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_module_param_range(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_central_param_range(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_module_param(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_central_param(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_module_param_bit(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_central_param_bit(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_module_str(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_central_str(RouteCall&, RouteContext&);
platform::awaitable<Reply> put_module_param_range(RouteCall&, RouteContext&);
platform::awaitable<Reply> put_central_param_range(RouteCall&, RouteContext&);
platform::awaitable<Reply> put_module_param(RouteCall&, RouteContext&);
platform::awaitable<Reply> put_central_param(RouteCall&, RouteContext&);
platform::awaitable<Reply> put_module_param_bit(RouteCall&, RouteContext&);
platform::awaitable<Reply> put_central_param_bit(RouteCall&, RouteContext&);
platform::awaitable<Reply> put_module_str(RouteCall&, RouteContext&);
platform::awaitable<Reply> put_central_str(RouteCall&, RouteContext&);
platform::awaitable<Reply> post_general_message(RouteCall&, RouteContext&);
platform::awaitable<Reply> disconnect(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_available_serial_ports(RouteCall&, RouteContext&);
platform::awaitable<Reply> get_api(RouteCall&, RouteContext&);

// The exchange of get_module_param over a given serial queue: one ReadParam sent, its answer
// awaited and turned into the reply (the route uses the same steps over the registry's queue).
platform::awaitable<Reply> read_module_param_over(std::shared_ptr<SerialTaskSender> queue, vadu::BusAddr addr,
                                                  vadu::MemType mem_type, vadu::Param param);

}  // namespace vadu_server::http
