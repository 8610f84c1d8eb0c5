// Message and file dialogs, modal for their window. Each one is reported on the control channel,
// where a test may answer it as the user would.

#include <cctype>
#include <filesystem>
#include <system_error>

#include "webkit.hpp"

namespace desktop_app::detail::webkit {

using nlohmann::ordered_json;

// Keeps `give` under a fresh id and sends that id with the description of the dialog. A later
// "dialog-answer" request with the same id is looked up in `dialogs`, its entry removed and `give`
// called with the answer. With no active channel nobody could answer, so nothing is stored or
// sent.
void Shared::report_dialog(std::string_view label, ordered_json shown,
                           std::function<void(const nlohmann::json&)> give) {
    if (!channel->active()) return;
    const std::uint64_t id = next_dialog++;
    dialogs.emplace(id, std::move(give));
    ordered_json line = ordered_json::object();
    line["event"] = "dialog";
    line["id"] = id;
    line["label"] = label;
    line["dialog"] = std::move(shown);
    channel->send(line);
}

// Shows the message and returns at once; the answer comes later, through run_dialog. It is the
// index of the pressed button, or nullopt if the dialog went without one.
void WebKitWindow::message_dialog(const MessageDialog& dialog, MessageAnswer answer) {
    const GtkMessageType type = dialog.kind == MessageDialog::Kind::Warning ? GTK_MESSAGE_WARNING
                                : dialog.kind == MessageDialog::Kind::Error ? GTK_MESSAGE_ERROR
                                                                            : GTK_MESSAGE_INFO;
    // The message goes in as an argument of "%s", so a percent sign in it is shown and not read as
    // a format.
    GtkWidget* widget = gtk_message_dialog_new(
        GTK_WINDOW(window_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
        // The index of the button is its response id. GTK's own responses are negative, so the two
        // cannot be confused.
        gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons[i].c_str(), static_cast<gint>(i));
    }
    // The first button is the default one, which Enter activates.
    if (!dialog.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(widget), 0);
    const std::size_t buttons = dialog.buttons.size();
    run_dialog(widget, [answer = std::move(answer), buttons](gint response) {
        // With two buttons, response 1 answers 1; GTK_RESPONSE_DELETE_EVENT, being negative, or a
        // number from 2 up answers nullopt. The sign is tested first, as the cast would turn a
        // negative response into a huge index.
        if (response >= 0 && static_cast<std::size_t>(response) < buttons) answer(static_cast<std::size_t>(response));
        else answer(std::nullopt);
    });
    ordered_json shown = ordered_json::object();
    shown["type"] = "message";
    shown["title"] = dialog.title;
    shown["message"] = dialog.message;
    shown["buttons"] = dialog.buttons;
    // The test answers through GTK, as a pressed button would.
    shared_->report_dialog(label_, std::move(shown), [widget](const nlohmann::json& a) {
        // An unsigned number stands for the button of that index; anything else, such as null,
        // closes the dialog unanswered. Both take the path of a real click, so the range check and
        // the destruction in run_dialog apply here too.
        gtk_dialog_response(GTK_DIALOG(widget), a.is_number_unsigned() ? a.get<gint>() : GTK_RESPONSE_DELETE_EVENT);
    });
}

// Opens a chooser for files, a folder or a save target. The answer is the list of paths, or
// nullopt on cancel or close. Two parties may give it, the user through GTK and the test through
// the channel, and the first one wins.
void WebKitWindow::file_dialog(const FileDialog& dialog, FileAnswer answer) {
    const bool open = dialog.mode == FileDialog::Mode::Open;
    // `directory` counts only when opening; a save dialog ignores it.
    const GtkFileChooserAction action = !open              ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* widget =
        gtk_file_chooser_dialog_new(dialog.title.c_str(), GTK_WINDOW(window_), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                    open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(widget);
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    // GTK does not allow multiple selection in save mode, hence the test of `open`.
    gtk_file_chooser_set_select_multiple(chooser, open && dialog.multiple);
    if (!open) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : dialog.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) {
            // A lone "*" means any file, also one without a dot, which "*.*" would leave out.
            if (ext == "*") {
                gtk_file_filter_add_pattern(filter, "*");
                continue;
            }
            // Either letter case, as the extension is written on any file system.
            std::string pattern = "*.";
            // Builds a glob letter by letter: "png" becomes "*.[pP][nN][gG]" and "7z" becomes
            // "*.7[zZ]". A character without case stays as it is, except that the glob's own signs
            // go into brackets to be matched literally, so "*" within a longer extension becomes
            // "[*]".
            for (char c : ext) {
                // The cast to unsigned char is needed because tolower and toupper are undefined
                // for negative values, which the bytes of non-ASCII text may have.
                const char lo = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (lo == up)
                    pattern +=
                        (c == '[' || c == ']' || c == '*' || c == '?') ? std::string("[") + c + "]" : std::string(1, c);
                else pattern += std::string("[") + lo + up + "]";
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        // The chooser takes over the filter's floating reference, so it is not released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!dialog.default_path.empty()) {
        // With an error code the check does not throw; a path that is missing or cannot be read
        // counts as no directory.
        std::error_code ec;
        const std::filesystem::path p(dialog.default_path);
        if (std::filesystem::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(chooser, p.c_str());
        } else {
            // For "/home/u/report.pdf" the chooser starts in "/home/u". A save dialog then
            // proposes the name "report.pdf", which need not exist yet, while an open dialog
            // selects the file itself.
            if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            if (!open && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
            else if (open) gtk_file_chooser_set_filename(chooser, p.c_str());
        }
    }
    // Shared by the response handler and the test's answer. Whoever comes first moves the function
    // out and leaves it empty, so the caller is answered once.
    auto shared_answer = std::make_shared<FileAnswer>(std::move(answer));
    run_dialog(widget, [widget, shared_answer](gint response) {
        // Empty when the test has already answered; the response is then only the one that closes
        // the chooser.
        if (!*shared_answer) return;
        auto give = std::move(*shared_answer);
        *shared_answer = nullptr;
        // This comes before any use of `widget`: when the dialog is destroyed with its window,
        // this runs with GTK_RESPONSE_DELETE_EVENT and the widget must not be touched any more.
        if (response != GTK_RESPONSE_ACCEPT) return give(std::nullopt);
        std::vector<std::filesystem::path> paths;
        // The caller owns both the list and its strings: each string is freed once copied into a
        // path, then the list's nodes.
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(widget));
        for (GSList* n = names; n; n = n->next) {
            paths.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
        give(std::move(paths));
    });
    ordered_json shown = ordered_json::object();
    shown["type"] = open ? "open" : "save";
    shown["title"] = dialog.title;
    shown["multiple"] = dialog.multiple;
    shown["directory"] = dialog.directory;
    // The test names the chosen paths (or null); the chooser then goes.
    shared_->report_dialog(label_, std::move(shown), [widget, shared_answer](const nlohmann::json& a) {
        if (*shared_answer) {
            auto give = std::move(*shared_answer);
            *shared_answer = nullptr;
            // Null or any other value that is not an array counts as cancelled. An empty array is
            // still a choice, of no paths, and entries that are not strings are skipped:
            // ["/tmp/a", 3] gives one path.
            if (!a.is_array()) {
                give(std::nullopt);
            } else {
                std::vector<std::filesystem::path> paths;
                for (const auto& p : a) {
                    if (p.is_string()) paths.emplace_back(p.get<std::string>());
                }
                give(std::move(paths));
            }
        }
        // Sent after the answer was taken, so the response handler finds it empty and reports no
        // cancel; run_dialog then destroys the chooser.
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
    });
}

// Shows the dialog without a nested main loop and calls `on_response` once, either with the
// response or, if the dialog is destroyed before one, with GTK_RESPONSE_DELETE_EVENT. The callback
// lives on the heap, owned by the signal's closure, whose destroy notice deletes it.
void WebKitWindow::run_dialog(GtkWidget* widget, std::function<void(gint)> on_response) {
    auto* callback = new std::function<void(gint)>(std::move(on_response));
    g_signal_connect_data(
        widget, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* cb = static_cast<std::function<void(gint)>*>(data);
            if (*cb) {
                // Moved out before the call, so neither a second response raised meanwhile nor the
                // destroy notice below can answer again.
                auto give = std::move(*cb);
                *cb = nullptr;
                give(response);
            }
            // Destroyed only after the callback, which still reads the chosen file names from the
            // widget.
            gtk_widget_destroy(GTK_WIDGET(dialog));
        }),
        callback,
        [](gpointer data, GClosure*) {
            // A dialog destroyed with its window answers as closed.
            auto* cb = static_cast<std::function<void(gint)>*>(data);
            // Still set only if no response came before the closure went.
            if (*cb) (*cb)(GTK_RESPONSE_DELETE_EVENT);
            delete cb;
        },
        GConnectFlags{});
    gtk_widget_show(widget);
}

}  // namespace desktop_app::detail::webkit
