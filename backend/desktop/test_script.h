#pragma once
// Test mode (velquist --test-script FILE): once the page has loaded (its
// window "load" event, after its own start-up), the window runs the file in
// it as the body of an async function, so the script can await the bridge
// like the page does, and prints how it ended on standard output, one line:
//
//   velquist-test-result <JSON of the value the script returned>
//   velquist-test-failure <what the script threw>
//
// The window stays open afterwards; the caller decides when it closes.
#include <webkit2/webkit2.h>

#include <string>

namespace vq::desktop {

inline constexpr std::string_view TEST_RESULT_PREFIX = "velquist-test-result ";
inline constexpr std::string_view TEST_FAILURE_PREFIX = "velquist-test-failure ";

void run_test_script_once_loaded(WebKitWebView* view, std::string script);

}  // namespace vq::desktop
