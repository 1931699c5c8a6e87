/*
 * Gives each download of a web context a fresh file in the recordings folder and logs how it
 * ended. Hooking the context once is enough: every download that starts then gets its own handlers
 * for choosing the path, failing and finishing. The path is claimed by creating an empty file,
 * which WebKit is then told to overwrite.
 */
#include "desktop/downloads.h"

#include <system_error>

#include "base/log.h"
#include "recordings/file_access.h"
#include "recordings/home_folder.h"

namespace vq::desktop {
namespace {

namespace fs = std::filesystem;

// Returns TRUE in each case, as the handler has settled the matter itself, be it with a
// destination or by cancelling.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto folder = recordings_folder(process_environment());
    // The overload with an error code is used so that no exception passes through GLib's C frames.
    std::error_code error;
    if (folder) fs::create_directories(*folder, error);
    if (!folder || error) {
        log::line("desktop",
                  "download refused: " +
                      (folder ? "Could not create " + folder->string() + ": " + error.message()
                              : folder.error().text));
        webkit_download_cancel(download);
        return TRUE;
    }
    auto destination = reserve_download_path(*folder, suggested ? suggested : "");
    if (!destination) {
        log::line("desktop", "download refused: " + destination.error().text);
        webkit_download_cancel(download);
        return TRUE;
    }
    // WebKit takes a URI here, not a path, and the converted string is ours to free.
    gchar* uri = g_filename_to_uri(destination->c_str(), nullptr, nullptr);
    // The empty file made for it is ours to replace.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

// The flag sits on the download object, so it needs no cleaning up.
constexpr const char* FAILED_MARK = "velquist-download-failed";

// WebKit reports "finished" after a failure too.
void on_finished(WebKitDownload* download, gpointer) {
    if (g_object_get_data(G_OBJECT(download), FAILED_MARK)) return;
    const char* destination = webkit_download_get_destination(download);
    log::line("desktop", std::string("download saved to ") + (destination ? destination : "?"));
}

// Cancelling ends here too, so a refused download logs a second line.
void on_failed(WebKitDownload* download, GError* error, gpointer) {
    g_object_set_data(G_OBJECT(download), FAILED_MARK, GINT_TO_POINTER(1));
    log::line("desktop", std::string("download failed: ") + (error ? error->message : "?"));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

Result<fs::path> reserve_download_path(const fs::path& folder, std::string_view suggested) {
    constexpr int COPIES = 1000;
    fs::path name = fs::path(std::string(suggested)).filename();
    if (name.empty() || name == "." || name == "..") name = "download";
    fs::path candidate = folder / name;
    // Creating the file is itself the test for a free name, which leaves no gap between looking
    // and taking. The plain name is tried first, then (1) up to (999). The number goes before the
    // last extension only: "a.tar.gz" becomes "a.tar (1).gz".
    for (int copy = 1; copy <= COPIES; ++copy) {
        auto created = create_new_file(candidate);
        if (!created) return fail(created.error().prefixed("Could not create " + candidate.string() + ": "));
        if (*created) return candidate;
        candidate = folder / (name.stem().string() + " (" + std::to_string(copy) + ")" +
                              name.extension().string());
    }
    return fail(FailureKind::storage, "every name for " + name.string() + " is taken");
}

void save_downloads_in_downloads_folder(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace vq::desktop
