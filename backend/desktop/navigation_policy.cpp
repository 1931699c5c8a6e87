#include "desktop/navigation_policy.h"

#include "base/text.h"
#include "desktop/page_scheme.h"

namespace vq::desktop {

NavigationVerdict judge_navigation(std::string_view uri, Initiator initiator) {
    if (is_page_uri(uri)) return NavigationVerdict::allow;
    // Frames the page writes itself carry no content from elsewhere; a
    // sandboxed one gets an origin of its own and so no bridge.
    if (uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::allow;
    if (text::istarts_with(uri, "blob:") || text::istarts_with(uri, "data:"))
        return NavigationVerdict::download;
    const bool web_link = text::istarts_with(uri, "https://") ||
                          text::istarts_with(uri, "http://") || text::istarts_with(uri, "mailto:");
    // Only a click opens a browser: a script that sends the window elsewhere
    // by itself is stopped, it does not get to start other programs.
    if (web_link && initiator == Initiator::user_click) return NavigationVerdict::open_externally;
    return NavigationVerdict::refuse;
}

}  // namespace vq::desktop
