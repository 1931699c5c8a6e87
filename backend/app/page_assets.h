#pragma once
// The page's files as compiled into the program (ui/), and the content type
// each is served with. Both runtimes serve the same bytes: the local server
// over HTTP, the desktop window through its own URI scheme.
#include <string>
#include <string_view>

#include "base/embedded_file.h"

namespace vq {

// The built-in file at `path` ("index.html", "brand/velquist-mark.svg"), or
// nothing. Paths are matched exactly, so ".." never leaves the page's files.
const EmbeddedFile* find_page_asset(std::string_view path);

// "text/html; charset=utf-8" for index.html, by the file name's ending;
// "application/octet-stream" for endings the page does not use. Module
// scripts need a JavaScript type: web views refuse to run them otherwise.
std::string page_asset_content_type(std::string_view path);

}  // namespace vq
