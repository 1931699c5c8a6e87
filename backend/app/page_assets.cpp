/*
 * Finds built-in page files by path and picks a content type from the name's ending, two
 * independent lookups that a server combines for each file.
 */
#include "app/page_assets.h"

#include <span>

namespace vq {
namespace embedded {
std::span<const EmbeddedFile> ui();
}

// Searches linearly and returns a pointer into the embedded table, not a copy.
const EmbeddedFile* find_page_asset(std::string_view path) {
    for (const auto& file : embedded::ui())
        if (file.path == path) return &file;
    return nullptr;
}

std::string page_asset_content_type(std::string_view path) {
    struct Type {
        std::string_view suffix, type;
    };
    static constexpr Type TYPES[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
    };
    // Endings are compared with case, so "app.JS" gets the fallback type. "app.mjs" does not end
    // in ".js", hence its own entry.
    for (const auto& type : TYPES)
        if (path.ends_with(type.suffix)) return std::string(type.type);
    return "application/octet-stream";
}

}  // namespace vq
