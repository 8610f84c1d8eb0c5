// Plugin "dialog": message, ask and confirm dialogs and the file choosers, modal for the
// calling window.
#include "common.hpp"
#include "desktop_shell/plugins.hpp"

namespace desktop_shell {
namespace {

using desktop_app::FileDialog;
using desktop_app::Invoke;
using desktop_app::MessageDialog;

// Shows a page's dialog request in its window and answers the call when the user has chosen. The
// plugin's handler finds the calling window and passes the command to run, which reads the JSON
// arguments into a dialog description; a bad argument rejects the call before a dialog is shown.
// The window then gets the description together with a callback that holds a copy of the resolver,
// and that callback gives the answer. No state is kept between calls. A false result means that
// the command is not handled here and that the call was left unanswered.
errors::Result<MessageDialog, std::string> message_options(const Invoke& call, std::string_view command) {
    MessageDialog dialog;
    auto message = plugins::arg<std::string>(call, command, "message");
    auto title = plugins::arg<std::string>(call, command, "title", true);
    auto kind = plugins::arg<std::string>(call, command, "kind", true);
    if (!message) return errors::err(message.error());
    if (!title) return errors::err(title.error());
    if (!kind) return errors::err(kind.error());
    // The first star opens the result, the second the optional inside it. The optional is filled
    // here because a required argument that is absent or null has already come back as an error;
    // an empty text still passes.
    dialog.message = std::move(**message);
    dialog.title = title->value_or("");
    // An absent or null kind counts as "info". The comparison is case-sensitive, so "Warning" is
    // refused as an unknown variant.
    const std::string k = kind->value_or("info");
    if (k == "warning") dialog.kind = MessageDialog::Kind::Warning;
    else if (k == "error") dialog.kind = MessageDialog::Kind::Error;
    else if (k == "info") dialog.kind = MessageDialog::Kind::Info;
    else
        return errors::err(plugins::invalid_args(
            "kind", command, "unknown variant `" + k + "`, expected one of `info`, `warning`, `error`"));
    return dialog;
}

// The labels of message's buttons: {ok}, {ok, cancel} or {yes, no, cancel}.
errors::Result<std::vector<std::string>, std::string> message_buttons(const Invoke& call) {
    // Asking for raw JSON skips the type check in arg, so a value of the wrong shape gets this far
    // and has to be sorted out below. Absent or null buttons give the single button "OK".
    auto given = plugins::arg<nlohmann::json>(call, "message", "buttons", true);
    if (!given) return errors::err(given.error());
    if (!*given) return std::vector<std::string>{"OK"};
    const nlohmann::json& b = **given;
    auto label = [&b](const char* key) -> std::optional<std::string> {
        auto it = b.find(key);
        if (it == b.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (b.is_object()) {
        // The size test refuses surplus keys, and the order of the vector fixes what a pressed
        // index means. With {yes: "Save", no: "Discard", cancel: "Back"} the index 1 stands for
        // "Discard". An object such as {ok, cancel, help} has three members but no "yes", matches
        // none of the cases and ends in the error.
        if (b.size() == 3 && label("yes") && label("no") && label("cancel"))
            return std::vector{*label("yes"), *label("no"), *label("cancel")};
        if (b.size() == 2 && label("ok") && label("cancel")) return std::vector{*label("ok"), *label("cancel")};
        if (b.size() == 1 && label("ok")) return std::vector{*label("ok")};
    }
    return errors::err(
        plugins::invalid_args("buttons", "message", "expected {ok}, {ok, cancel} or {yes, no, cancel} labels"));
}

// Reads the options of both file commands. All arguments are read first and checked afterwards, so
// with several bad ones the page sees the error of the first in the order of the checks.
errors::Result<FileDialog, std::string> file_options(const Invoke& call, std::string_view command) {
    FileDialog dialog;
    dialog.mode = command == "open" ? FileDialog::Mode::Open : FileDialog::Mode::Save;
    auto title = plugins::arg<std::string>(call, command, "title", true);
    auto default_path = plugins::arg<std::string>(call, command, "defaultPath", true);
    auto multiple = plugins::arg<bool>(call, command, "multiple", true);
    auto directory = plugins::arg<bool>(call, command, "directory", true);
    auto filters = plugins::arg<nlohmann::json>(call, command, "filters", true);
    if (!title) return errors::err(title.error());
    if (!default_path) return errors::err(default_path.error());
    if (!multiple) return errors::err(multiple.error());
    if (!directory) return errors::err(directory.error());
    if (!filters) return errors::err(filters.error());
    dialog.title = title->value_or("");
    dialog.default_path = default_path->value_or("");
    dialog.multiple = multiple->value_or(false);
    dialog.directory = directory->value_or(false);
    if (*filters) {
        const auto bad = plugins::invalid_args("filters", command, "expected a list of {name, extensions}");
        if (!(*filters)->is_array()) return errors::err(bad);
        for (const auto& f : **filters) {
            // The contains tests must stay in front of the index accesses: f is const, and
            // indexing a const JSON object by a missing key is undefined.
            if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
                !f["extensions"].is_array()) {
                return errors::err(bad);
            }
            desktop_app::FileFilter filter{f["name"].get<std::string>(), {}};
            for (const auto& ext : f["extensions"]) {
                // One bad entry refuses the whole list rather than being skipped. An empty list of
                // extensions is accepted.
                if (!ext.is_string()) return errors::err(bad);
                filter.extensions.push_back(ext.get<std::string>());
            }
            dialog.filters.push_back(std::move(filter));
        }
    }
    return dialog;
}

// Returns true once the call has been answered or a dialog has taken over answering it. The comma
// expressions reject the call and return that true in one statement.
bool run(std::string_view command, Invoke& call, desktop_app::Window& window) {
    auto& resolver = call.resolver;
    if (command == "message") {
        auto dialog = message_options(call, command);
        if (!dialog) return resolver.reject(dialog.error()), true;
        auto buttons = message_buttons(call);
        if (!buttons) return resolver.reject(buttons.error()), true;
        dialog->buttons = *buttons;
        // The callback owns copies of the resolver and the labels, since the call and the moved
        // dialog may be gone when the user answers. An index must be a position in the button list
        // handed over above; a dialog closed without a choice answers null.
        window.message_dialog(std::move(*dialog), [resolver, labels = *buttons](std::optional<std::size_t> pressed) {
            if (pressed) resolver.resolve(labels[*pressed]);
            else resolver.resolve(nullptr);
        });
    } else if (command == "ask" || command == "confirm") {
        auto dialog = message_options(call, command);
        if (!dialog) return resolver.reject(dialog.error()), true;
        auto ok = plugins::arg<std::string>(call, command, "okLabel", true);
        auto cancel = plugins::arg<std::string>(call, command, "cancelLabel", true);
        if (!ok) return resolver.reject(ok.error()), true;
        if (!cancel) return resolver.reject(cancel.error()), true;
        const bool ask = command == "ask";
        // The affirmative label has to stay first, because the callback below treats index 0 as
        // yes. Cancel, and closing without a choice, both answer false.
        dialog->buttons = {ok->value_or(ask ? "Yes" : "Ok"), cancel->value_or(ask ? "No" : "Cancel")};
        window.message_dialog(std::move(*dialog), [resolver](std::optional<std::size_t> pressed) {
            resolver.resolve(pressed && *pressed == 0);
        });
    } else if (command == "open" || command == "save") {
        auto dialog = file_options(call, command);
        if (!dialog) return resolver.reject(dialog.error()), true;
        // Taken before the dialog is moved away. It also settles the shape of the answer: "open"
        // with multiple set gives a list even for one chosen file, while "save" gives a single
        // path whatever the page passed as multiple.
        const bool many = command == "open" && dialog->multiple;
        window.file_dialog(std::move(*dialog),
                           [resolver, many](std::optional<std::vector<std::filesystem::path>> paths) {
                               if (!paths || paths->empty()) return resolver.resolve(nullptr);
                               if (!many) return resolver.resolve(paths->front().string());
                               nlohmann::json list = nlohmann::json::array();
                               for (const auto& p : *paths) list.push_back(p.string());
                               resolver.resolve(std::move(list));
                           });
    } else {
        return false;
    }
    return true;
}

}  // namespace

desktop_app::Plugin dialog_plugin() {
    return {"dialog", {}, [](Invoke& call) {
                auto command = plugins::command_of(call, "dialog");
                if (!command) return false;
                auto window = call.app.get_window(call.window_label);
                if (!window) {
                    // This list repeats the commands that run handles, as run cannot be called
                    // without a window. A command added there belongs here too, or a call from a
                    // closed window would be reported as unknown instead of rejected.
                    if (*command != "message" && *command != "ask" && *command != "confirm" && *command != "open" &&
                        *command != "save") {
                        return false;
                    }
                    call.resolver.reject("the window `" + call.window_label + "` has gone");
                    return true;
                }
                return run(*command, call, *window);
            }};
}

}  // namespace desktop_shell
