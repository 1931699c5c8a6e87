/*
 * Parses the command line into a request, runs it and returns the exit code. Arguments that do not
 * parse print the error and the usage text to stderr and give 2; version and help print to stdout
 * and give 0; serving and the desktop window return their own code.
 */
#include <iostream>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "app/serve.h"
#include "base/version.h"
#if VQ_HAVE_DESKTOP
#include "desktop/desktop_runtime.h"
#endif

int main(int argc, char** argv) {
    // Skips the program name; the views point into argv, which lives as long as main.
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
            return vq::run_serve(*request);
        case vq::CliRequest::Kind::desktop:
#if VQ_HAVE_DESKTOP
            return vq::desktop::run_desktop(*request);
#else
            std::cerr << "velquist: this build has no desktop window (it was built without "
                         "GTK 3 and WebKitGTK 4.1); run `velquist serve` and open the address "
                         "it prints in a browser.\n";
            return 2;
#endif
    }
    // Every case above returns, so this is reached only by a kind outside the enumeration.
    return 2;
}
