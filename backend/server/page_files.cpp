/*
 * Turns a decoded request path into a page file and its content type. find() first has
 * page_relative_path() check the path, then looks the name up among the embedded assets, or reads
 * it below the folder if one was given. A refused path and a missing file get the same 404.
 */
#include "server/page_files.h"

#include "app/page_assets.h"
#include "base/file_reader.h"

namespace vq {
namespace {

// The page's largest file is a few hundred kilobytes.
constexpr std::size_t MAX_PAGE_FILE_BYTES = 16 * 1024 * 1024;

PageFile not_found() {
    return {404, "text/plain; charset=utf-8", "Not found"};
}

bool is_safe_segment(std::string_view segment) {
    return !segment.empty() && segment != "." && segment != "..";
}

}  // namespace

std::optional<std::string> page_relative_path(std::string_view decoded_path) {
    if (!decoded_path.starts_with('/')) return std::nullopt;
    std::string_view rest = decoded_path.substr(1);
    if (rest.empty()) return "index.html";
    // The length is given because the NUL would otherwise end the character set early.
    if (rest.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
        return std::nullopt;
    for (std::string_view left = rest;;) {
        const std::size_t slash = left.find('/');
        // An empty last segment counts too, so "/core/" is refused.
        if (!is_safe_segment(left.substr(0, slash))) return std::nullopt;
        if (slash == std::string_view::npos) break;
        left.remove_prefix(slash + 1);
    }
    return std::string(rest);
}

PageFiles::PageFiles(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

PageFile PageFiles::find(std::string_view decoded_path) const {
    const auto relative = page_relative_path(decoded_path);
    if (!relative) return not_found();
    const std::string content_type = page_asset_content_type(*relative);
    if (!folder_) {
        const EmbeddedFile* file = find_page_asset(*relative);
        if (!file) return not_found();
        return {200, content_type, std::string(file->data)};
    }
    // The char8_t string makes the path take the bytes as UTF-8 on Windows as well, not in the
    // system code page.
    auto contents = read_whole_file(*folder_ / std::u8string(relative->begin(), relative->end()),
                                    {.max_bytes = MAX_PAGE_FILE_BYTES});
    if (!contents) return not_found();
    return {200, content_type, std::move(contents->bytes)};
}

}  // namespace vq
