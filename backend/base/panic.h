#pragma once
// A panic is a programming error inside one request. It is logged at once as
//   [Velquist][panic] <file>:<line>: <message>
// and then unwinds to the request's job, which turns it into that request's
// failure text; the process goes on. Code outside our own that throws (a
// library's std::exception) is treated the same way by the job.
#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace vq {

// Thrown by panic(); carries the message.
class PanicError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown by panic_without_text(): a payload that is not text.
struct OpaquePanicPayload {
    int code = 0;
};

[[noreturn]] void panic(const std::string& message,
                        std::source_location where = std::source_location::current());

// A panic whose payload carries no text; it is logged as "non-string panic payload".
[[noreturn]] void panic_without_text(std::source_location where = std::source_location::current());

// Writes the panic line for a panic raised at `where`.
void log_panic(std::string_view message, std::source_location where);

// The message of a caught panic: the text of a PanicError or other
// std::exception, else "unknown panic". Logs the panic line for exceptions
// that did not come through panic() (their location is not known).
std::string describe_caught_panic(std::exception_ptr caught);

}  // namespace vq
