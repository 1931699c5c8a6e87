/*
 * Gathers what the window needs before it opens from compiled-in files, the options and a fresh
 * token. build_desktop_context creates the token first, then writes it and the VIN service into
 * the bridge script, so the context and the script hold the same secret. A test script that cannot
 * be opened is the one case in which it returns a failure.
 */
#include "desktop/desktop_context.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>

#include "base/embedded_file.h"
#include "base/json.h"
#include "desktop/bridge_protocol.h"
#include "desktop/page_scheme.h"

namespace vq::embedded {
std::span<const EmbeddedFile> desktop();
}

namespace vq::desktop {
namespace {

std::string_view embedded_file(std::string_view path) {
    for (const auto& file : embedded::desktop())
        if (file.path == path) return file.data;
    // An unknown path gives an empty view, not an error.
    return {};
}

void replace_once(std::string& text, std::string_view placeholder, const std::string& value) {
    // Replaces the first occurrence only; a missing placeholder leaves the text as it is.
    if (const auto at = text.find(placeholder); at != std::string::npos)
        text.replace(at, placeholder.size(), value);
}

Result<std::string> read_text_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fail(FailureKind::storage, "cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

}  // namespace

std::string bridge_script(std::string_view token, std::string_view vin_service) {
    // The placeholders below include their quotes because the JSON text brings its own: token ab12
    // goes in as "ab12".
    std::string script(embedded_file("backend/desktop/bridge.js"));
    // JSON string literals are JavaScript string literals too.
    replace_once(script, "\"@VELQUIST_BRIDGE_TOKEN@\"", to_compact_text(Json(std::string(token))));
    replace_once(script, "\"@VELQUIST_VIN_SERVICE@\"",
                 to_compact_text(Json(std::string(vin_service))));
    return script;
}

Result<DesktopContext> build_desktop_context(const DesktopOptions& options) {
    DesktopContext context;
    context.start_uri = std::string(PAGE_START_URI);
    context.bridge_token = new_bridge_token();
    context.vin_service = options.vin_service;
    context.bridge_script = bridge_script(context.bridge_token, context.vin_service.base);
    context.icon_svg = embedded_file("resources/desktop/app.velquist.scan.svg");
    if (options.test_script) {
        auto script = read_text_file(*options.test_script);
        if (!script) return fail(script.error().prefixed("test script: "));
        context.test_script = std::move(*script);
    }
    return context;
}

}  // namespace vq::desktop
