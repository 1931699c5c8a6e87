/*
 * Collects the bytes a client writes into lines and answers each line with text that emit
 * schedules at a time counted from the arrival of those bytes. receive cuts the stream at
 * newlines, on_line picks the command, and on_send turns a SEND into a CAN frame, passes it to
 * can_exchange with the shared car and prints the frames that come back. The rate stored by
 * BITRATE applies to every later SEND, so the order of the two commands matters.
 */
#include "sim/can_bridge_emulator.h"

#include "base/text.h"
#include "sim/can_bus.h"
#include "sim/elm327_format.h"

namespace vq::sim {

namespace {

// Taking the CAN interface down and up again with the new rate.
constexpr Millis BITRATE_SWITCH{20};
constexpr Millis SEND_ACK{1};
constexpr std::size_t MAX_LINE = 512;

}  // namespace

CanBridgeEmulator::CanBridgeEmulator(std::shared_ptr<SimulatedCar> car, BridgeOptions options,
                                     std::shared_ptr<Transcript> transcript)
    : car_(std::move(car)), options_(options), transcript_(std::move(transcript)) {}

void CanBridgeEmulator::receive(MonoTime now, std::string_view bytes) {
    for (const char c : bytes) {
        if (c != '\n') {
            // Characters beyond 512 are dropped until the newline, so an overlong line is
            // shortened and still handled as a command.
            if (line_.size() < MAX_LINE) line_ += c;
            continue;
        }
        // Emptying line_ here lets the next line start clean, while an unfinished line stays in
        // line_ for the next call.
        std::string line = std::exchange(line_, {});
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (transcript_) transcript_->record_command(line);
        on_line(now, line);
    }
}

void CanBridgeEmulator::on_line(MonoTime now, std::string_view line) {
    const auto words = text::split_whitespace(line);
    if (words.empty()) return;
    const std::string verb = text::to_upper(words[0]);
    if (verb == "BITRATE" && words.size() == 2) {
        const auto rate = text::parse_u32(words[1]);
        if (!rate || *rate == 0) {
            emit(now, "ERROR bad bitrate\n");
            return;
        }
        bitrate_ = *rate;
        emit(now + BITRATE_SWITCH, "OK\n");
        return;
    }
    // Data words are joined, so "SEND 7DF 02 01" equals "SEND 7DF 0201". A SEND without data falls
    // through to the unknown command error.
    if (verb == "SEND" && words.size() >= 3) {
        std::string data;
        for (std::size_t i = 2; i < words.size(); ++i) data += words[i];
        on_send(now, words[1], data);
        return;
    }
    emit(now, "ERROR unknown command\n");
}

void CanBridgeEmulator::on_send(MonoTime now, std::string_view id_text,
                                std::string_view data_text) {
    if (!text::is_all_hex(id_text) || id_text.size() > 8 || data_text.size() % 2 != 0 ||
        (!data_text.empty() && !text::is_all_hex(data_text))) {
        emit(now, "ERROR bad frame\n");
        return;
    }
    if (data_text.size() > 16) {
        emit(now, "ERROR frame longer than 8 bytes\n");
        return;
    }
    CanFrame frame;
    frame.id = std::uint32_t(std::stoul(std::string(id_text), nullptr, 16));
    // The number of digits counts as well as the value: 7DF is an 11-bit identifier, 000007DF a
    // 29-bit one, and 800 becomes 29-bit because it exceeds 0x7FF.
    frame.extended = id_text.size() > 3 || frame.id > 0x7FF;
    for (std::size_t i = 0; i < data_text.size(); i += 2)
        frame.data.push_back(*text::parse_hex_byte(data_text.substr(i, 2)));
    ++requests_;
    if (options_.ok_after_send) emit(now + SEND_ACK, "OK\n");

    // A wrong bit rate or addressing leaves the bridge quiet: it only prints
    // frames it receives, and none come.
    const auto exchange = can_exchange(*car_, now, {bitrate_, true, options_.interleave}, frame);
    for (const BusFrame& received : exchange.frames) {
        const std::string id = elm::can_id_text(received.frame.id, received.frame.extended, false);
        const std::string data = elm::hex_run(received.frame.data, !options_.compact);
        emit(now + std::chrono::duration_cast<MonoTime::duration>(received.at),
             "RX " + id + " " + data + "\n");
    }
}

}  // namespace vq::sim
