/*
 * Turns the command line into a CliRequest or a failure text, without starting anything itself.
 * parse_command_line looks at the first argument and either settles the request or hands over to
 * the serve or desktop parser. Those two walk their options from left to right, stop at the first
 * bad one, and choose the VIN service after the loop, when it is known whether a demo was asked
 * for.
 */
#include "cli/cli.h"

#include <chrono>
#include <optional>

#include "base/text.h"

namespace vq {

// The option names, defaults and limits here are written out by hand, so a change to the parsers
// below must be repeated in this text.
std::string usage_text() {
    return "Usage:\n"
           "  velquist [options]       start the desktop program\n"
           "  velquist serve [options] serve the page and the /api/ paths over HTTP on loopback\n"
           "  velquist --version       print the program version\n"
           "  velquist --help          print this text\n"
           "\n"
           "desktop options:\n"
           "  --demo              add the simulated adapters (as for serve) and turn the\n"
           "                      VIN lookup off unless --vin-service is given\n"
           "  --vin-service URL   web service the page asks for a VIN's make, model and\n"
           "                      year, as for serve\n"
           "  --test-script FILE  run FILE's script in the page once it has loaded and\n"
           "                      print its answer (for the program's own tests)\n"
           "  --browser PROGRAM   open the page in PROGRAM's app window (PROGRAM --app=URL)\n"
           "                      instead of the desktop window; on Windows, where the page\n"
           "                      always opens in an app window, instead of Edge\n"
           "\n"
           "serve options:\n"
           "  --port N       port to listen on (default 4173; 0 picks a free port)\n"
           "  --host ADDR    loopback address to listen on (default 127.0.0.1)\n"
           "  --ui-dir DIR   serve the page from DIR instead of the built-in copy\n"
           "  --vin-service URL\n"
           "                 web service the page asks for a VIN's make, model and year\n"
           "                 (http or https, no user name or password; default\n"
           "                 https://vpic.nhtsa.dot.gov, with --demo none; \"\" disables it)\n"
           "  --read-timeout-ms N\n"
           "                 a request must arrive in full within N ms of its first byte,\n"
           "                 and idle connections close after N ms (default 4000)\n"
           "  --token-file FILE\n"
           "                 also write this launch's API token to FILE, readable by you\n"
           "                 only, for scripts (Authorization: Bearer <token>)\n"
           "  --demo         add simulated adapters: a USB serial ELM327, paired Bluetooth\n"
           "                 devices \"Velquist\" (CAN bridge) and \"OBDII\" (ELM327), and the\n"
           "                 CAN bridge's default TCP targets, all answered in-process;\n"
           "                 the page then looks up no VIN unless --vin-service is given\n";
}

namespace {

// Accepts 0 to 65535, where 0 asks for a free port. A leading "+" is refused here whatever
// parse_u32 makes of it.
Result<int> parse_port(std::string_view text) {
    auto port = text::parse_u32(text);
    if (!port || *port > 65535 || text.starts_with('+'))
        return fail(FailureKind::bad_request, "invalid port '" + std::string(text) + "'");
    return int(*port);
}

// Must name each serve option that reads a following argument. parse_serve relies on it before
// stepping to arguments[++i], so an option left out here would read past the end when it comes
// last.
bool needs_value(std::string_view option) {
    return option == "--port" || option == "--host" || option == "--ui-dir" ||
           option == "--vin-service" || option == "--read-timeout-ms" || option == "--token-file";
}

// Zero is refused along with anything above ten minutes, so "600000" passes and "600001" fails.
Result<std::chrono::milliseconds> parse_read_timeout(std::string_view text) {
    auto milliseconds = text::parse_u32(text);
    if (!milliseconds || *milliseconds == 0 || *milliseconds > 600'000 || text.starts_with('+'))
        return fail(FailureKind::bad_request, "invalid --read-timeout-ms '" + std::string(text) +
                                                  "': a number of milliseconds from 1 to 600000");
    return std::chrono::milliseconds(*milliseconds);
}

// Puts the option's name and the rejected URL in front of the parser's own reason, so the user
// sees which argument to correct.
Result<VinService> parse_vin_service_option(std::string_view url) {
    auto service = parse_vin_service(url);
    if (!service)
        return fail(FailureKind::bad_request,
                    "invalid --vin-service '" + std::string(url) + "': " + service.error().text);
    return service;
}

// A demo runs without the internet: the page looks up no VIN unless told where.
VinService chosen_vin_service(std::optional<VinService> given, bool demo) {
    // An explicit choice comes first, so --vin-service also takes effect in a demo.
    if (given) return std::move(*given);
    if (demo) return {};
    // The result is dereferenced without a check, so DEFAULT_VIN_SERVICE must remain a URL that
    // parse_vin_service accepts.
    return *parse_vin_service(DEFAULT_VIN_SERVICE);
}

Result<CliRequest> parse_serve(std::span<const std::string_view> arguments) {
    CliRequest request;
    request.kind = CliRequest::Kind::serve;
    // Kept apart from the request until the loop ends, because an unset option must be
    // distinguishable from one that was given.
    std::optional<VinService> vin_service;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // The next argument counts as the value whatever it looks like: in "--port --demo" the
        // port is "--demo", which parse_port then rejects.
        const bool has_value = i + 1 < arguments.size();
        if (option == "--demo") {
            request.demo = true;
        } else if (needs_value(option) && !has_value) {
            return fail(FailureKind::bad_request,
                        "option " + std::string(option) + " needs a value");
        } else if (option == "--port") {
            // The increment consumes the value, so the loop does not meet it again as an option.
            // When an option is repeated, the last value stands.
            auto port = parse_port(arguments[++i]);
            // The failure is wrapped anew because Result<int> and Result<CliRequest> are different
            // types.
            if (!port) return std::unexpected(port.error());
            request.serve.port = *port;
        } else if (option == "--host") {
            request.serve.host = std::string(arguments[++i]);
            // Checked while parsing, so a request for a host that is not loopback ends here with a
            // message.
            if (!is_loopback_host(request.serve.host))
                return fail(FailureKind::bad_request,
                            "--host must be a loopback address (127.0.0.1, ::1 or localhost)");
        } else if (option == "--ui-dir") {
            request.serve.ui_dir = std::string(arguments[++i]);
        } else if (option == "--token-file") {
            request.serve.token_file = std::string(arguments[++i]);
        } else if (option == "--read-timeout-ms") {
            auto timeout = parse_read_timeout(arguments[++i]);
            if (!timeout) return std::unexpected(timeout.error());
            request.serve.read_timeout = *timeout;
        } else if (option == "--vin-service") {
            auto service = parse_vin_service_option(arguments[++i]);
            if (!service) return std::unexpected(service.error());
            vin_service = std::move(*service);
        } else {
            return fail(FailureKind::bad_request,
                        "unknown serve option '" + std::string(option) + "'");
        }
    }
    // Chosen after the loop so that "--demo --vin-service URL" and the reverse order give the same
    // result.
    request.serve.vin_service = chosen_vin_service(std::move(vin_service), request.demo);
    return request;
}

// Works like parse_serve with the desktop options, but leaves the request's kind at its default.
// The options that take a value are listed in the loop's own test, so a new one must be added
// there as well as given a branch.
Result<CliRequest> parse_desktop(std::span<const std::string_view> arguments) {
    CliRequest request;
    std::optional<VinService> vin_service;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        if (option == "--demo") {
            request.demo = true;
        } else if ((option == "--vin-service" || option == "--test-script" ||
                    option == "--browser") &&
                   !has_value) {
            return fail(FailureKind::bad_request,
                        "option " + std::string(option) + " needs a value");
        } else if (option == "--vin-service") {
            auto service = parse_vin_service_option(arguments[++i]);
            if (!service) return std::unexpected(service.error());
            vin_service = std::move(*service);
        } else if (option == "--test-script") {
            request.desktop.test_script = std::string(arguments[++i]);
        } else if (option == "--browser") {
            request.desktop.browser = std::string(arguments[++i]);
        } else {
            return fail(FailureKind::bad_request, "unknown option '" + std::string(option) + "'");
        }
    }
    // Waits for the whole line to be read, as in parse_serve, since --demo may follow
    // --vin-service.
    request.desktop.vin_service = chosen_vin_service(std::move(vin_service), request.demo);
    return request;
}

}  // namespace

// Expects the arguments without the program's name. --version and --help are recognised in first
// place only: "--demo --version" goes to the desktop parser, which reports an unknown option.
Result<CliRequest> parse_command_line(std::span<const std::string_view> arguments) {
    // Comes before front(), which is undefined on an empty span. No arguments at all means the
    // desktop program with its defaults.
    if (arguments.empty()) return parse_desktop(arguments);
    CliRequest request;
    const std::string_view first = arguments.front();
    if (first == "--version") {
        request.kind = CliRequest::Kind::version;
    } else if (first == "--help" || first == "-h" || first == "help") {
        request.kind = CliRequest::Kind::help;
    } else if (first == "serve") {
        // Drops the word "serve", so the parser sees options alone.
        return parse_serve(arguments.subspan(1));
    } else if (first.starts_with("--")) {
        // Passes the whole span, since the first argument is itself an option here.
        return parse_desktop(arguments);
    } else {
        return fail(FailureKind::bad_request, "unknown command '" + std::string(first) + "'");
    }
    // Reached for version and help alone, as the other branches have returned. Neither takes a
    // further argument, so "--version x" fails and names "x".
    if (arguments.size() > 1)
        return fail(FailureKind::bad_request,
                    "unexpected argument '" + std::string(arguments[1]) + "'");
    return request;
}

}  // namespace vq
