#pragma once
// The page's files as the local server answers them: from the folder named
// with --ui-dir (a developer's checkout, edits seen without a rebuild), else
// the copy built into the program.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

struct PageFile {
    int status = 200;  // 404 when there is no such file
    std::string content_type;
    std::string body;
};

// The file a request's decoded path names inside the page ("/" is
// "index.html"), or nothing when the path could reach outside it: an empty,
// "." or ".." segment, a backslash, a colon (a drive or a stream on Windows)
// or a NUL byte.
std::optional<std::string> page_relative_path(std::string_view decoded_path);

class PageFiles {
public:
    explicit PageFiles(std::optional<std::filesystem::path> folder);

    PageFile find(std::string_view decoded_path) const;

private:
    std::optional<std::filesystem::path> folder_;
};

}  // namespace vq
