#pragma once
// Where the web view may go. The window shows the program's own page and
// nothing else: a page from anywhere else must never reach the command
// bridge, and the bridge can clear a car's trouble codes.
#include <string_view>

namespace vq::desktop {

enum class NavigationVerdict {
    allow,            // the page's own origin, or an empty frame the page made itself
    download,         // a file the page built (blob:, data:) is saved, never shown
    open_externally,  // a web link the user clicked opens in the system browser
    refuse,           // anything else stays where it is
};

enum class Initiator { user_click, other };

NavigationVerdict judge_navigation(std::string_view uri, Initiator initiator);

}  // namespace vq::desktop
