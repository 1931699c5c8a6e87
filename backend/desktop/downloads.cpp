#include "desktop/downloads.h"

#include <system_error>

#include "base/log.h"
#include "recordings/home_folder.h"

namespace vq::desktop {
namespace {

namespace fs = std::filesystem;

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto folder = recordings_folder(process_environment());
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
    const fs::path destination = free_download_path(*folder, suggested ? suggested : "");
    gchar* uri = g_filename_to_uri(destination.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

constexpr const char* FAILED_MARK = "velquist-download-failed";

// WebKit reports "finished" after a failure too.
void on_finished(WebKitDownload* download, gpointer) {
    if (g_object_get_data(G_OBJECT(download), FAILED_MARK)) return;
    const char* destination = webkit_download_get_destination(download);
    log::line("desktop", std::string("download saved to ") + (destination ? destination : "?"));
}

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

fs::path free_download_path(const fs::path& folder, std::string_view suggested) {
    fs::path name = fs::path(std::string(suggested)).filename();
    if (name.empty() || name == "." || name == "..") name = "download";
    fs::path candidate = folder / name;
    std::error_code error;
    for (int copy = 1; fs::exists(candidate, error); ++copy)
        candidate = folder / (name.stem().string() + " (" + std::to_string(copy) + ")" +
                              name.extension().string());
    return candidate;
}

void save_downloads_in_downloads_folder(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace vq::desktop
