/*
 * Parses the arguments once and turns the result into an exit status. Version and help print to
 * standard output and return 0; a parse error goes to standard error with the usage text and
 * returns 2. Serving and the app window run in this process, while the window program replaces it.
 */
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "cli/cli.h"
#include "cli/window_program.h"
#include "server/app_window.h"
#include "server/serve.h"

namespace {

int open_window(int argc, char** argv) {
    const auto program = vq::find_window_program();
    if (!program) {
        std::cerr << "velquist: this build has no desktop window ("
                  << vq::why_no_window_program()
                  << "); run `velquist serve` and open the address it prints in a browser.\n";
        return 2;
    }
    // argv + 1 leaves out this program's name, because the callee puts the window program's own
    // path first.
    vq::exec_window_program(*program, std::span<char*>(argv + 1, argv + argc));
    std::cerr << "velquist: cannot start " << program->string() << ": " << std::strerror(errno)
              << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    auto request = vq::parse_command_line(arguments);
    if (!request) {
        std::cerr << "velquist: " << request.error().text << "\n\n" << vq::usage_text();
        return 2;
    }
    switch (request->kind) {
        case vq::CliRequest::Kind::version:
            std::cout << vq::PROGRAM_VERSION << "\n";
            return 0;
        case vq::CliRequest::Kind::help:
            std::cout << vq::usage_text();
            return 0;
        case vq::CliRequest::Kind::serve:
            return vq::run_serve(request->serve, request->demo);
        case vq::CliRequest::Kind::desktop:
            // A given browser is tested first, so it selects the app window even where a window
            // program exists.
            if (request->desktop.browser || vq::window_is_app_window())
                return vq::run_app_window(
                    {request->desktop.vin_service, request->demo, request->desktop.browser});
            return open_window(argc, argv);
    }
    return 2;
}
