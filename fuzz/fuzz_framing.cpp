// Adapter answers into lines and frames. Input: the command on the first
// line, the adapter's answer after it (line breaks kept, "\r" included).
// Every answer is framed both as an ELM327 prints it (control bytes may lead)
// and as the CAN bridge rebuilds it (control bytes removed).
#include "framing_invariants.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [command, answer] = vq::fuzz::split_first_line(vq::fuzz::as_text(data, size));
    vq::fuzz::frame_and_check(command, answer, vq::ControlBytes::may_lead);
    vq::fuzz::frame_and_check(command, answer, vq::ControlBytes::removed);
    return 0;
}
