// The bridge between a page and the shell. The bridge script (bridge.js) runs at document start
// in the top frame: window.__VADU__.invoke posts {command, payload} as JSON text to the
// script-message handler "vadu", whose reply is the JSON text {"ok": value} or {"err": text}.
// The plugins' own page scripts follow it. Native events reach the page by evaluating
// __VADU__.emit(...), which answers the number of listeners; a test's scripts run as the body
// of an async function.

#include <algorithm>

#include "text/json_text.hpp"
#include "webkit.hpp"

namespace desktop_app::detail::webkit {

// Sets up the page's side of the bridge on the content manager. The scripts are added in the order
// they must run: the bridge first, so that the init scripts find window.__VADU__ in place.
void WebKitWindow::install_bridge() {
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
    g_signal_connect(content_, "script-message-with-reply-received", G_CALLBACK(&WebKitWindow::on_message), this);
    add_script(std::string(kBridgeScript));
    for (const auto& script : shared_->init_scripts) add_script(script);
}

// The null lists set no limit on addresses, so the script runs in whatever page the top frame
// loads.
void WebKitWindow::add_script(const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    // The content manager holds its own reference to the script.
    webkit_user_script_unref(script);
}

// Hands an event to the page's listeners and reports through `delivered`, which may be empty, how
// many there were. The count is 0 if the view has gone, the page has no bridge, or the script
// fails.
void WebKitWindow::emit(const std::string& event, const nlohmann::json& payload,
                        std::function<void(std::size_t)> delivered) {
    if (!view_) {
        if (delivered) delivered(0);
        return;
    }
    // Both arguments are written as JSON, which serves as JavaScript literals and keeps quotes in
    // them from ending the expression. Event "saved" with payload {"n":1} runs
    // window.__VADU__.emit("saved", {"n":1}).
    const std::string script = "window.__VADU__ ? window.__VADU__.emit(" + text::json_text(nlohmann::json(event)) +
                               ", " + text::json_text(payload) + ") : 0";
    auto* callback = delivered ? new std::function<void(std::size_t)>(std::move(delivered)) : nullptr;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            // Owns the callback from here, so it is freed on each way out; it is null when the
            // caller asked for no count.
            std::unique_ptr<std::function<void(std::size_t)>> callback(
                static_cast<std::function<void(std::size_t)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
            std::size_t n = 0;
            if (value) {
                // A negative number or NaN becomes 0 before the cast, which is undefined for such
                // values.
                if (jsc_value_is_number(value)) n = static_cast<std::size_t>(std::max(0.0, jsc_value_to_double(value)));
                g_object_unref(value);
            } else {
                // A script that threw has no value; its error is dropped and the count stays 0.
                g_clear_error(&error);
            }
            if (callback && *callback) (*callback)(n);
        },
        callback);
}

// A request of the test: run `script` as the body of an async function in the page.
void WebKitWindow::evaluate(const std::string& script,
                            std::function<void(errors::Result<std::string, std::string>)> done) {
    if (!view_) return done(errors::err(std::string("the window has gone")));
    auto* callback = new std::function<void(errors::Result<std::string, std::string>)>(std::move(done));
    // The engine calls back only once the function's promise has settled, so the script may use
    // await. Its result is what it returns.
    webkit_web_view_call_async_javascript_function(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(errors::Result<std::string, std::string>)>> callback(
                static_cast<std::function<void(errors::Result<std::string, std::string>)>*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
            // take_error also frees the error.
            if (!value) return (*callback)(errors::err(take_error(error)));
            std::string text = "null";
            // Undefined has no JSON form, so a script without a return answers "null". Others
            // answer their JSON text: `return 2` gives "2", and `return "a"` gives the letter with
            // its quotes.
            if (!jsc_value_is_undefined(value)) {
                if (char* json = jsc_value_to_json(value, 0)) {
                    text = json;
                    g_free(json);
                }
            }
            g_object_unref(value);
            (*callback)(std::move(text));
        },
        callback);
}

// Takes one call from the page, checks its form and passes it to the window's invoke handler. A
// malformed call is answered here and now; a valid one whenever its resolver is used, which may be
// long after this returns. TRUE tells the engine that the reply is taken care of.
gboolean WebKitWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  WebKitWindow* self) {
    auto fail = [reply, value](const std::string& text) {
        const std::string answer = R"({"err":)" + text::json_text(nlohmann::json(text)) + "}";
        JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
    };
    if (!jsc_value_is_string(value)) {
        fail("a call must be a JSON text");
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    // Parsing without exceptions: bad text yields a discarded value, which is no object and so
    // fails the next check.
    auto call = nlohmann::json::parse(raw ? raw : "", nullptr, false);
    g_free(raw);
    if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
        fail("a call names no command");
        return TRUE;
    }
    // A missing payload means an empty object, but one given as null is refused below.
    nlohmann::json payload = call.contains("payload") ? call["payload"] : nlohmann::json::object();
    if (!payload.is_object()) {
        fail("the payload of a call is not an object");
        return TRUE;
    }
    // The answer goes back on the main thread, with a value of the calling page's context.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    // The reply and the context must outlive this signal, as the answer may come later. Each path
    // through the resolver's function pairs these two references with one release each.
    webkit_script_message_reply_ref(reply);
    // Held weakly, so a call still waiting for its answer does not keep the shared state alive.
    std::weak_ptr<Shared> weak = self->shared_;
    InvokeResolver resolver([weak, reply, context](errors::Result<std::string, std::string> answer) {
        auto shared = weak.lock();
        auto give = [reply, context, answer = std::move(answer)] {
            // A success is already JSON text and goes in as it is: [1,2] becomes {"ok":[1,2]}. An
            // error is plain text and must be quoted and escaped first.
            std::string text = answer ? R"({"ok":)" + *answer + "}"
                                      : R"({"err":)" + text::json_text(nlohmann::json(answer.error())) + "}";
            JSCValue* result = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (shared) {
            // The resolver may be used on another thread, but the engine's objects belong to the
            // main one, so the reply is made in a posted job.
            shared->post(std::move(give));
        } else {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        }
    });
    // Tells the handler whether the view shows a page of the application's own origin. It is read
    // at the time of the call; about:blank, though allowed as a destination, does not count as
    // local.
    const bool local = is_own_uri(webkit_web_view_get_uri(self->view_));
    if (self->events_.invoke) {
        self->events_.invoke(call["command"].get<std::string>(), std::move(payload), std::move(resolver), local);
    } else {
        // The refusal goes through the resolver too, so it reaches the page as {"err": ...} by the
        // same posted job and releases both references.
        resolver.reject("the window takes no calls");
    }
    return TRUE;
}

}  // namespace desktop_app::detail::webkit
