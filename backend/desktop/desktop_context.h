#pragma once
// Everything the window needs that is known before it opens: its settings,
// the start page, the bridge script with this run's secret, the icon. Plain
// data, so it can be built away from the GTK main thread.
#include <optional>
#include <string>
#include <string_view>

#include "app/vin_service.h"
#include "app/window_host.h"
#include "base/result.h"
#include "desktop/desktop_options.h"

namespace vq::desktop {

// Also the name of the desktop file and the icon.
inline constexpr std::string_view APPLICATION_ID = "app.velquist.scan";

struct WindowSettings {
    std::string label = std::string(MAIN_WINDOW_LABEL);
    std::string title = "Velquist";
    int width = 1180;  // logical pixels
    int height = 780;
    std::string application_id = std::string(APPLICATION_ID);
};

struct DesktopContext {
    WindowSettings window;
    std::string start_uri;
    std::string bridge_token;
    std::string bridge_script;  // token and VIN service filled in
    VinService vin_service;     // the one origin the page may reach besides its own
    std::string_view icon_svg;  // compiled in
    std::optional<std::string> test_script;
};

// Fails when the test script cannot be read.
[[nodiscard]] Result<DesktopContext> build_desktop_context(const DesktopOptions& options);

// The bridge script with its placeholders filled in.
std::string bridge_script(std::string_view token, std::string_view vin_service);

}  // namespace vq::desktop
