/*
 * Checks which request paths are let into the page, and that the embedded copy and a folder on
 * disk both answer them. The folder test writes its own files under the temporary directory and
 * removes them at the end.
 */
#include "server/page_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vq {
namespace {

// Each refused path breaks at least one rule, down to the last, which lacks the leading slash. The
// view with the NUL is given its length, 16, as the literal alone would end after 11 characters.
TEST(PageFiles, PathsInsideThePageOnly) {
    struct Case {
        std::string_view path;
        std::optional<std::string> relative;
    };
    const Case cases[] = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/core/api.js", "core/api.js"},
        {"/../etc/passwd", std::nullopt},
        {"/core/../../secret", std::nullopt},
        {"/./index.html", std::nullopt},
        {"//etc/passwd", std::nullopt},
        {"/core/", std::nullopt},
        {"/..\\..\\windows\\win.ini", std::nullopt},
        {"/C:/windows/win.ini", std::nullopt},
        {"/index.html::$DATA", std::nullopt},
        {std::string_view("/index.html\0.png", 16), std::nullopt},
        {"index.html", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(page_relative_path(c.path), c.relative) << c.path;
}

TEST(PageFiles, BuiltInCopyAndFolder) {
    const PageFiles built_in(std::nullopt);
    const PageFile index = built_in.find("/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
    EXPECT_NE(index.body.find("<title>Velquist</title>"), std::string::npos);
    EXPECT_EQ(built_in.find("/no-such-file.js").status, 404);

    const auto folder = std::filesystem::temp_directory_path() / "vq-page-files-test";
    std::filesystem::create_directories(folder / "core");
    // The temporary stream closes at the end of the statement, so the text is written out before
    // find() reads it.
    std::ofstream(folder / "core" / "api.js") << "export {};";
    // This file really exists beside the folder, so the 404 below comes from refusing the path and
    // not from a missing file.
    std::ofstream(folder.parent_path() / "vq-page-files-outside.txt") << "secret";
    const PageFiles from_folder(folder);
    const PageFile script = from_folder.find("/core/api.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.body, "export {};");
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(from_folder.find("/../vq-page-files-outside.txt").status, 404);
    EXPECT_EQ(from_folder.find("/core").status, 404);  // a folder is no file
    std::filesystem::remove_all(folder);
    std::filesystem::remove(folder.parent_path() / "vq-page-files-outside.txt");
}

}  // namespace
}  // namespace vq
