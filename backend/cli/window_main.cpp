// The desktop window, started by `velquist` with the options it was given.
#include <iostream>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "desktop/desktop_runtime.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto request = vq::parse_command_line(arguments);
    if (!request || request->kind != vq::CliRequest::Kind::desktop) {
        std::cerr << "velquist: " << (request ? "not a window option" : request.error().text)
                  << "\n\n"
                  << vq::usage_text();
        return 2;
    }
    return vq::desktop::run_desktop(request->desktop, request->demo);
}
