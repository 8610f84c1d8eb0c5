// Where a page may go: the application's own origin (and about:blank), never a new window.

#include "asset_serving.hpp"
#include "logging/log.hpp"
#include "webkit.hpp"

namespace desktop_app::detail::webkit {

// Takes the page with or without its leading slash: "index.html" and "/index.html" give the same
// address.
std::string page_uri(std::string_view page) {
    std::string uri(kPageOrigin);
    uri += '/';
    uri += page.starts_with('/') ? page.substr(1) : page;
    return uri;
}

bool is_own_uri(const char* uri) {
    if (!uri) return false;
    const std::string_view text(uri);
    // The slash ends the host name. Without it, an address whose host merely begins with the
    // origin's host would pass as our own.
    const std::string origin = std::string(kPageOrigin) + "/";
    return text.starts_with(origin);
}

// Pages navigate only within the application's own origin and open no windows.
gboolean WebKitWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        WebKitWindow*) {
    // TRUE tells the engine that the decision is made here; FALSE leaves it to the engine's
    // default handling.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Decisions on responses are left to the engine; only navigations are checked below.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A null address matches neither case and is refused.
    if (is_own_uri(uri) || (uri && std::string_view(uri) == "about:blank")) return FALSE;
    logging::logf(logging::Level::Warn, kTarget, "A page tried to navigate to {}", uri ? uri : "(none)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace desktop_app::detail::webkit
