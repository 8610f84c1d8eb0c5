#include "vadu_server/http/app.hpp"

#include "vadu_server/http/cfg_routes.hpp"
#include "vadu_server/http/routes.hpp"
#include "vadu_server/http/ws.hpp"

namespace vadu_server::http {

App build_app(std::shared_ptr<State> state, SharedAuthToken token) {
    App app;
    app.state = std::move(state);
    app.token = std::move(token);
    auto set = [&](Route r, RouteFn f) { app.handler(r) = f; };
    set(Route::GetWs, get_ws);
    set(Route::GetCentralUnit, get_central_unit);
    set(Route::ScanCentralUnitVaduAddr, scan_central_unit_vadu_addr);
    set(Route::GetBusStatus, get_bus_status);
    set(Route::GetModuleTypeEnquiry, get_module_type_enquiry);
    set(Route::GetCentralTypeEnquiry, get_central_type_enquiry);
    set(Route::GetModuleParamRange, get_module_param_range);
    set(Route::GetCentralParamRange, get_central_param_range);
    set(Route::GetModuleParam, get_module_param);
    set(Route::GetCentralParam, get_central_param);
    set(Route::GetModuleParamBit, get_module_param_bit);
    set(Route::GetCentralParamBit, get_central_param_bit);
    set(Route::GetModuleStr, get_module_str);
    set(Route::GetCentralStr, get_central_str);
    set(Route::PutModuleParamRange, put_module_param_range);
    set(Route::PutCentralParamRange, put_central_param_range);
    set(Route::PutModuleParam, put_module_param);
    set(Route::PutCentralParam, put_central_param);
    set(Route::PutModuleParamBit, put_module_param_bit);
    set(Route::PutCentralParamBit, put_central_param_bit);
    set(Route::PutModuleStr, put_module_str);
    set(Route::PutCentralStr, put_central_str);
    set(Route::PostModuleCfg, post_module_cfg);
    set(Route::PostCentralCfg, post_central_cfg);
    set(Route::PostGeneralMessage, post_general_message);
    set(Route::Disconnect, disconnect);
    set(Route::GetAvailableSerialPorts, get_available_serial_ports);
    set(Route::GetApi, get_api);
    return app;
}

}  // namespace vadu_server::http
