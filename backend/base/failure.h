#pragma once
// What went wrong, as the code that failed knows it. The kind decides what
// the request's answer is (app/failure_answers.h turns it into an HTTP status
// and the name the page decides on); the text says what happened to a person
// and is never searched to decide anything. Every failure names its kind
// where it is made.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

enum class FailureKind {
    device,       // the adapter, its link or the vehicle failed
    no_answer,    // the adapter's wait for an answer ended without one
    link_closed,  // the adapter's link closed under the dialogue (a reset that drops it)
    ecu_silent,   // the response watchdog: no valid ECU answer for 10 seconds
    no_session,   // a vehicle request while no session is open
    bad_request,  // a request the backend cannot act on as it stands
    not_found,    // no such route, or no such file
    denied,       // the system refused access to a file
    storage,      // the file system failed
    vin_decoder,  // the VIN decoder is not served by this backend
    panic,        // a request panicked
    task_failed,  // a request job was dropped before it ran
    system,       // the system refused what the program itself needs (a socket, an event)
    busy,         // another request holds what this one needs (a connect runs)
};

// What a failed connect tried, for the page's connection report.
struct ConnectDiagnostics {
    std::string transport;
    std::vector<std::string> port_candidates;
    std::vector<std::string> protocol_candidates;
    std::vector<std::string> baud_candidates;
    std::vector<std::string> attempts;  // "port/protocol@baud: cause", in the order tried

    bool operator==(const ConnectDiagnostics&) const = default;
};

struct Failure {
    FailureKind kind = FailureKind::device;
    std::string text;
    // The title of the page's error envelope ("Live read failed"); empty
    // when the failure reaches the page as its plain text.
    std::string title;
    std::optional<ConnectDiagnostics> diagnostics;
    // The adapter's answer as it came, when the page shows it on its own
    // line (an answer the backend could not read); empty otherwise.
    std::string raw_response{};

    // The same failure with the failing step in front of its text
    // ("Read failed for 010C: " + cause).
    [[nodiscard]] Failure prefixed(std::string_view step) const;
    // The same failure under an envelope title.
    [[nodiscard]] Failure titled(std::string_view envelope_title) const;

    bool operator==(const Failure&) const = default;
};

// The failure of a system call that set `error` (an errno value): its
// system description, of the kind that the error means for a file.
[[nodiscard]] Failure system_failure(int error);

// Prints the text, so that test assertions show what failed.
std::ostream& operator<<(std::ostream& out, const Failure& failure);

}  // namespace vq
