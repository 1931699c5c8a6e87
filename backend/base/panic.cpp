#include "base/panic.h"

#include "base/log.h"

namespace vq {

void log_panic(std::string_view message, std::source_location where) {
    std::string line(where.file_name());
    line.append(":").append(std::to_string(where.line())).append(": ").append(message);
    log::line("panic", line);
}

void panic(const std::string& message, std::source_location where) {
    log_panic(message, where);
    throw PanicError(message);
}

void panic_without_text(std::source_location where) {
    log_panic("non-string panic payload", where);
    throw OpaquePanicPayload{};
}

std::string describe_caught_panic(std::exception_ptr caught) {
    try {
        std::rethrow_exception(caught);
    } catch (const PanicError& e) {
        return e.what();
    } catch (const std::exception& e) {
        log::line("panic", std::string("<unknown>:0: ") + e.what());
        return e.what();
    } catch (const OpaquePanicPayload&) {
        return "unknown panic";
    } catch (...) {
        log::line("panic", "<unknown>:0: non-string panic payload");
        return "unknown panic";
    }
}

}  // namespace vq
