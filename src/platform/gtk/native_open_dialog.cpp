/*
 * Opens GTK's native file or folder chooser and hands the chosen paths to a callback later, from
 * the chooser's response signal. The callback travels through the signal's data pointer in a heap
 * record, which the response handler takes back and frees; that handler also drops the reference
 * to the dialog.
 */
#include "platform/gtk/native_open_dialog.h"

#include <memory>

namespace qm {

namespace {

    struct PendingDialog {
        std::function<void(std::vector<std::string>)> done;
    };

    void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
    {
        // The record is freed when this returns, so the handler must run only once per dialog.
        std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
        std::vector<std::string> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
            for (GSList* item = files; item; item = item->next) {
                paths.emplace_back(static_cast<char*>(item->data));
                g_free(item->data);
            }
            g_slist_free(files);
        }
        // No parent container owns a native dialog, so the reference from its creation is dropped
        // by hand.
        g_object_unref(dialog);
        pending->done(std::move(paths));
    }

}

void show_native_open_dialog(
    GtkWindow* parent, OpenDialogRequest const& request, std::function<void(std::vector<std::string>)> done)
{
    auto action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    for (auto const& filter : request.filters) {
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, filter.name.c_str());
        // Extensions come without the dot: "png" becomes the pattern "*.png".
        for (auto const& extension : filter.extensions)
            gtk_file_filter_add_pattern(file_filter, ("*." + extension).c_str());
        gtk_file_chooser_add_filter(chooser, file_filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new PendingDialog { std::move(done) });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}
