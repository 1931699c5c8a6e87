#include "base/panic.h"

#include "base/log.h"

namespace vq {

namespace {

// The compiler names the file as it was handed the path: relative to the
// repository (the prefix map), or relative to the build folder when a compiler
// cache rewrote it ("../backend/..."). Lines read the same either way.
std::string_view repository_relative(std::string_view file) {
    while (file.starts_with("../") || file.starts_with("./")) file.remove_prefix(file.find('/') + 1);
    return file;
}

}  // namespace

void log_panic(std::string_view message, std::source_location where) {
    std::string line(repository_relative(where.file_name()));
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
