#pragma once
#include "desktop/desktop_options.h"

namespace vq::desktop {

// `velquist` without a subcommand: the desktop program. Returns only when
// start-up fails; otherwise the process ends when the window has closed.
int run_desktop(const DesktopOptions& options, bool demo);

}  // namespace vq::desktop
