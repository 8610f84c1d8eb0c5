#include "vadu_server/http/router.hpp"

#include <vector>

namespace vadu_server::http {

namespace verb_ns = boost::beast::http;
using verb_ns::verb;

namespace {

constexpr std::array<RouteRow, ROUTE_COUNT> kTable = {{
    {Route::GetWs, verb::get, "/{connection_type}/{handle_str}/agent", "get_ws", false},
    {Route::GetCentralUnit, verb::get, "/{connection_type}/{handle_str}/central", "get_central_unit", true},
    {Route::ScanCentralUnitVaduAddr, verb::get, "/net/{socket_addr}/central/scan/{vadu_addr}",
     "scan_central_unit_vadu_addr", true},
    {Route::GetBusStatus, verb::get, "/net/{socket_addr}/bus-status", "get_bus_status", true},
    {Route::GetModuleTypeEnquiry, verb::get, "/{connection_type}/{handle_str}/units/{vadu_addr}/type-enquiry",
     "get_module_type_enquiry", true},
    {Route::GetCentralTypeEnquiry, verb::get, "/net/{socket_addr}/central/type-enquiry", "get_central_type_enquiry",
     true},
    {Route::GetModuleParamRange, verb::get,
     "/{connection_type}/{handle_str}/units/{vadu_addr}/{mem_type}/param/{param_range:.+-.+}",
     "get_module_param_range", true},
    {Route::GetCentralParamRange, verb::get, "/net/{socket_addr}/central/{mem_type}/param/{param_range:.+-.+}",
     "get_central_param_range", true},
    {Route::GetModuleParam, verb::get, "/{connection_type}/{handle_str}/units/{vadu_addr}/{mem_type}/param/{param}",
     "get_module_param", true},
    {Route::GetCentralParam, verb::get, "/net/{socket_addr}/central/{mem_type}/param/{param}", "get_central_param",
     true},
    {Route::GetModuleParamBit, verb::get,
     "/{connection_type}/{handle_str}/units/{vadu_addr}/{mem_type}/param/{param}/bit/{bit}", "get_module_param_bit",
     true},
    {Route::GetCentralParamBit, verb::get, "/net/{socket_addr}/central/{mem_type}/param/{param}/bit/{bit}",
     "get_central_param_bit", true},
    {Route::GetModuleStr, verb::get,
     "/{connection_type}/{handle_str}/units/{vadu_addr}/{mem_type}/string/{param_range}", "get_module_str", true},
    {Route::GetCentralStr, verb::get, "/net/{socket_addr}/central/{mem_type}/string/{param_range}",
     "get_central_str", true},
    {Route::PutModuleParamRange, verb::put,
     "/{connection_type}/{handle_str}/units/{vadu_addr}/{mem_type}/param/{param_range:.+-.+}",
     "put_module_param_range", true},
    {Route::PutCentralParamRange, verb::put, "/net/{socket_addr}/central/{mem_type}/param/{param_range:.+-.+}",
     "put_central_param_range", true},
    {Route::PutModuleParam, verb::put, "/{connection_type}/{handle_str}/units/{vadu_addr}/{mem_type}/param/{param}",
     "put_module_param", true},
    {Route::PutCentralParam, verb::put, "/net/{socket_addr}/central/{mem_type}/param/{param}", "put_central_param",
     true},
    {Route::PutModuleParamBit, verb::put,
     "/{connection_type}/{handle_str}/units/{vadu_addr}/{mem_type}/param/{param}/bit/{bit}", "put_module_param_bit",
     true},
    {Route::PutCentralParamBit, verb::put, "/net/{socket_addr}/central/{mem_type}/param/{param}/bit/{bit}",
     "put_central_param_bit", true},
    {Route::PutModuleStr, verb::put,
     "/{connection_type}/{handle_str}/units/{vadu_addr}/{mem_type}/string/{param_range}", "put_module_str", true},
    {Route::PutCentralStr, verb::put, "/net/{socket_addr}/central/{mem_type}/string/{param_range}",
     "put_central_str", true},
    {Route::PostModuleCfg, verb::post, "/{connection_type}/{handle_str}/units/{vadu_addr}/cfg", "post_module_cfg",
     true},
    {Route::PostCentralCfg, verb::post, "/net/{socket_addr}/central/cfg", "post_central_cfg", true},
    {Route::PostGeneralMessage, verb::post, "/{connection_type}/{handle_str}/message", "post_general_message", true},
    {Route::Disconnect, verb::delete_, "/{connection_type}/{handle_str}", "disconnect", true},
    {Route::GetAvailableSerialPorts, verb::get, "/serial", "get_available_serial_ports", true},
    {Route::GetApi, verb::get, "/api", "get_api", true},
}};

enum class SegKind : std::uint8_t { Literal, Value, Tail };

struct Segment {
    SegKind kind;
    std::string_view literal;
    Placeholder placeholder;
};

Placeholder placeholder_of(std::string_view name) {
    if (name == "connection_type") return Placeholder::ConnectionType;
    if (name == "handle_str") return Placeholder::HandleStr;
    if (name == "socket_addr") return Placeholder::SocketAddr;
    if (name == "vadu_addr") return Placeholder::VaduAddr;
    if (name == "mem_type") return Placeholder::MemType;
    if (name == "param") return Placeholder::Param;
    if (name == "bit") return Placeholder::Bit;
    return Placeholder::ParamRange;  // "param_range" and its tail form
}

std::vector<Segment> compile(std::string_view pattern) {
    std::vector<Segment> segs;
    std::size_t pos = 1;  // after the leading "/"
    while (pos <= pattern.size()) {
        auto slash = pattern.find('/', pos);
        if (slash == std::string_view::npos) slash = pattern.size();
        const std::string_view seg = pattern.substr(pos, slash - pos);
        if (seg.size() >= 2 && seg.front() == '{' && seg.back() == '}') {
            const std::string_view inner = seg.substr(1, seg.size() - 2);
            const auto colon = inner.find(':');
            if (colon != std::string_view::npos) {
                segs.push_back({SegKind::Tail, {}, placeholder_of(inner.substr(0, colon))});
            } else {
                segs.push_back({SegKind::Value, {}, placeholder_of(inner)});
            }
        } else {
            segs.push_back({SegKind::Literal, seg, Placeholder::ConnectionType});
        }
        pos = slash + 1;
    }
    return segs;
}

const std::array<std::vector<Segment>, ROUTE_COUNT>& compiled() {
    static const auto table = [] {
        std::array<std::vector<Segment>, ROUTE_COUNT> t;
        for (std::size_t i = 0; i < ROUTE_COUNT; ++i) t[i] = compile(kTable[i].pattern);
        return t;
    }();
    return table;
}

}  // namespace

std::span<const RouteRow, ROUTE_COUNT> route_table() noexcept { return kTable; }

bool is_range_tail(std::string_view text) noexcept {
    if (text.size() < 3) return false;
    if (text.find('\n') != std::string_view::npos) return false;
    // A hyphen with something before and after it.
    const auto hyphen = text.find('-', 1);
    return hyphen != std::string_view::npos && hyphen + 1 < text.size();
}

std::optional<RouteMatch> match_row(const RouteRow& row, verb method, std::string_view path) {
    if (method != row.method) return std::nullopt;
    if (path.empty() || path.front() != '/') return std::nullopt;
    const auto& segs = compiled()[static_cast<std::size_t>(row.route)];
    RouteMatch m{row.route};
    std::size_t pos = 1;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& s = segs[i];
        if (pos > path.size()) return std::nullopt;  // the path ended before the pattern
        if (s.kind == SegKind::Tail) {
            const std::string_view rest = path.substr(pos);
            if (!is_range_tail(rest)) return std::nullopt;
            m.captures[m.count++] = {s.placeholder, rest};
            pos = path.size() + 1;
            continue;
        }
        auto slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view seg = path.substr(pos, slash - pos);
        if (s.kind == SegKind::Literal) {
            if (seg != s.literal) return std::nullopt;
        } else {
            if (seg.empty()) return std::nullopt;
            m.captures[m.count++] = {s.placeholder, seg};
        }
        pos = slash + 1;
    }
    // The whole path must be used: the last segment ended at the path's end.
    if (pos != path.size() + 1) return std::nullopt;
    return m;
}

std::optional<RouteMatch> match_top_level(verb method, std::string_view path) {
    return match_row(kTable[0], method, path);
}

std::optional<RouteMatch> match_scope(verb method, std::string_view path) {
    for (std::size_t i = 1; i < ROUTE_COUNT; ++i) {
        if (auto m = match_row(kTable[i], method, path)) return m;
    }
    return std::nullopt;
}

}  // namespace vadu_server::http
