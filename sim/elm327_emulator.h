#pragma once
// An ELM327 v1.5-style OBD interpreter at the byte level, modelled on the
// datasheet and on captures of real adapters (see README.md, "The ELM327
// emulator"): character echo, CR-terminated commands with spaces and case
// ignored, the AT command set a scanner uses, protocol search, the printed
// forms of CAN, K-line and J1850 answers, ST time-outs, STOPPED on interruption.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "sim/adapter_emulator.h"
#include "sim/elm327_format.h"
#include "sim/transcript.h"
#include "sim/vehicle.h"

namespace vq::sim {

struct Elm327Options {
    Millis reset_time{800};   // ATZ to banner; ATWS takes at most 60 ms
    bool linefeeds = false;   // power-up state of ATL (a strap pin on real boards)
    bool interleave = false;  // ECUs' multi-frame answers overlap on the bus
    bool lf_stops = false;    // a line feed after the CR interrupts the request
    // A clone that knows no response-count digit ("010C1") and answers "?".
    bool refuses_count_digit = false;
    // A clone that takes the digit but waits its whole time-out all the same
    // (and ignores AT AT): every request costs the ST time.
    bool ignores_count_digit = false;
    // A Bluetooth clone that drops its link on AT Z.
    bool closes_link_on_reset = false;
    // The automatic protocol search takes at least this long.
    Millis search_time{0};
    // Requests (hex, without a count digit) answered with a fault line: the
    // first time they are asked, or every time.
    std::set<std::string> error_once;
    std::set<std::string> error_always;
    // Requests whose first answer comes with every line marked "<RX ERROR".
    std::set<std::string> corrupt_once;
    std::string version = "ELM327 v1.5";
};

class Elm327Emulator final : public AdapterEmulator {
public:
    Elm327Emulator(std::shared_ptr<SimulatedCar> car, Elm327Options options,
                   std::shared_ptr<Transcript> transcript = nullptr);

    void receive(MonoTime now, std::string_view bytes) override;
    std::uint64_t requests() const override { return requests_; }
    std::optional<MonoTime> hang_up_time() const override { return hang_up_; }

private:
    struct Settings {
        bool echo = true;
        bool linefeeds = false;
        elm::PrintSettings print;
        bool cfc = true;
        int adaptive = 1;  // ATAT0/1/2
        Millis timeout{200};
        std::uint8_t can_priority = 0x18;  // ATCP, top bits of 29-bit identifiers
        std::optional<std::uint32_t> header;
        int header_digits = 0;
    };
    struct Protocol {
        char digit = '0';  // '0' = search all; else the (first) protocol to use
        bool automatic = true;
    };

    void on_byte(MonoTime now, char c);
    void on_line_end(MonoTime now);
    void run(MonoTime now, const std::string& command);
    void at_command(MonoTime now, const std::string& body);
    bool set_flag(const std::string& body);
    void obd_request(MonoTime now, const std::string& hex);
    bool answers_with_fault(MonoTime t, const std::string& request);

    void reset(MonoTime now, Millis duration);
    void restore_defaults();
    void select_protocol(Protocol protocol, bool store);
    std::string describe_protocol() const;
    std::string protocol_number() const;

    std::optional<char> search(MonoTime& t);
    std::optional<char> probe(char digit, MonoTime& t, bool& slow_init_tried);
    std::optional<char> probe_non_can(char digit, MonoTime& t);
    void send_can(char digit, MonoTime t, const std::vector<std::uint8_t>& bytes,
                  std::optional<int> expected);
    void send_non_can(char digit, MonoTime t, const std::vector<std::uint8_t>& bytes,
                      std::optional<int> expected);
    CanFrame request_frame(char digit, const std::vector<std::uint8_t>& bytes) const;
    std::vector<std::uint8_t> non_can_header(char digit) const;

    std::string eol() const;
    void reply(MonoTime at, const std::vector<std::string>& lines);
    void line(MonoTime at, const std::string& text);
    void finish(MonoTime at, const std::optional<std::string>& word);
    Millis listen_time() const;

    std::shared_ptr<SimulatedCar> car_;
    Elm327Options options_;
    std::shared_ptr<Transcript> transcript_;

    Settings settings_;
    Protocol stored_protocol_;  // kept in EEPROM by ATSP, survives resets
    Protocol protocol_;
    std::optional<char> active_;  // the protocol in use once known
    bool kline_initialised_ = false;

    std::string line_;
    std::string last_command_;
    MonoTime busy_until_{};
    MonoTime reset_until_{};
    std::uint64_t requests_ = 0;
    std::optional<MonoTime> hang_up_;
    bool line_started_early_ = false;
    std::set<std::string> asked_;  // requests with a first-ask fault asked already
    bool corrupt_ = false;          // the current answer's lines carry "<RX ERROR"
};

}  // namespace vq::sim
