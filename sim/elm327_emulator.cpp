/*
 * Collects the host's bytes into a line and, at the carriage return, runs it as an AT command or
 * as a hex request to the simulated car. Nothing here waits: a request's whole answer is worked
 * out at once, and each piece of text is emitted with the simulated time at which it falls due. A
 * request first settles the protocol, searching if none is active, then goes out over CAN or over
 * K-line and J1850, and closes with the prompt. The times busy_until_ and reset_until_ decide what
 * a later byte means: a character of the next command, an interruption, or a loss.
 */
#include "sim/elm327_emulator.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace vq::sim {

namespace {

using namespace std::chrono_literals;

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char BACKSPACE = 0x08;
constexpr std::size_t COMMAND_BUFFER = 128;

// An upper limit, not a fixed time: with a reset time of 30 ms a warm start takes 30 ms too.
constexpr Millis WARM_START_MAX{60};
constexpr Millis DEFAULT_TIMEOUT{200};  // ATST 32
// How long one step of the automatic search takes when it finds nothing.
constexpr Millis SEARCH_CAN_SILENT{150};
constexpr Millis SEARCH_CAN_ERROR{60};
constexpr Millis SEARCH_J1850{150};
constexpr Millis SLOW_INIT{2400};  // 5-baud address byte plus key bytes
constexpr Millis SLOW_INIT_FAIL{2600};
constexpr Millis FAST_INIT{350};
// The adaptive listening time after the last frame (ATAT1 / ATAT2), capped by ST.
constexpr Millis ADAPTIVE_LISTEN{60};
constexpr Millis AGGRESSIVE_LISTEN{30};

// After a "response pending" (7F <service> 78) the chip waits this long for
// the answer, the extended time of ISO 15765-4 (P2*), whatever ST says.
constexpr Millis RESPONSE_PENDING_WAIT{5000};

// The single frame "03 7F <service> 78".
bool is_response_pending(const std::vector<std::uint8_t>& frame) {
    return frame.size() >= 4 && frame[0] == 0x03 && frame[1] == 0x7F && frame[3] == 0x78;
}

// The chip's own request headers: priority, functional target, tester F1.
// On ISO 14230-4 it fills the data length into the low bits of the format
// byte C0 itself.
constexpr std::uint8_t J1850_PWM_HEADER[3] = {0x61, 0x6A, 0xF1};
constexpr std::uint8_t ISO9141_VPW_HEADER[3] = {0x68, 0x6A, 0xF1};
constexpr std::uint8_t KWP_HEADER[3] = {0xC1, 0x33, 0xF1};

bool is_can(char digit) {
    return (digit >= '6' && digit <= '9') || (digit >= 'A' && digit <= 'C');
}
bool is_kline(char digit) {
    return digit >= '3' && digit <= '5';
}
// Whatever is neither '1' nor '2' counts as K-line, so callers must have ruled out the CAN digits
// first.
NonCanBus non_can_bus(char digit) {
    if (digit == '1') return NonCanBus::j1850_pwm;
    if (digit == '2') return NonCanBus::j1850_vpw;
    return NonCanBus::kline;
}
bool is_extended(char digit) {
    return digit == '7' || digit == '9' || digit == 'A';
}

// The 0 for a digit that is not CAN is no usable rate; callers check is_can before they ask.
std::uint32_t bitrate_of(char digit) {
    switch (digit) {
        case '6':
        case '7':
            return 500000;
        case '8':
        case '9':
        case 'A':
            return 250000;
        case 'B':
            return 125000;
        case 'C':
            return 50000;
    }
    return 0;
}

// Letters are matched in upper case only, which holds because on_line_end has already raised the
// command. '0', the automatic search, passes as a digit here.
std::optional<char> protocol_digit(std::string_view s) {
    if (s.size() != 1) return std::nullopt;
    const char c = s[0];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'C')) return c;
    return std::nullopt;
}

// Converts the duration to the clock's own unit first, so that milliseconds can be added whatever
// tick MonoTime has.
template <class Rep, class Period>
MonoTime after(MonoTime t, std::chrono::duration<Rep, Period> d) {
    return t + std::chrono::duration_cast<MonoTime::duration>(d);
}

}  // namespace

Elm327Emulator::Elm327Emulator(std::shared_ptr<SimulatedCar> car, Elm327Options options,
                               std::shared_ptr<Transcript> transcript)
    : car_(std::move(car)), options_(std::move(options)), transcript_(std::move(transcript)) {
    restore_defaults();
}

// All bytes of one call carry the same time. In "0100\rX" the X therefore meets a request that is
// still running and aborts it, while several plain AT commands in one call all run, since their
// replies leave no busy time behind.
void Elm327Emulator::receive(MonoTime now, std::string_view bytes) {
    for (const char c : bytes) on_byte(now, c);
}

void Elm327Emulator::on_byte(MonoTime now, char c) {
    // A command typed before the prompt: spaces and control bytes are no
    // part of any command (a host may interrupt with one on purpose).
    const bool typed = static_cast<unsigned char>(c) > 0x20;
    if (typed && (now < reset_until_ || now < busy_until_)) line_started_early_ = true;
    // The chip is restarting: its UART is not listening, and a whole command
    // typed meanwhile is lost.
    if (now < reset_until_) {
        // Only the CR closes the lost command, so "ATI\r" during a restart counts once, not once
        // per character; a CR with nothing printable before it does not count.
        if (c == CR && std::exchange(line_started_early_, false) && transcript_)
            transcript_->record_early_command();
        return;
    }
    if (now < busy_until_) {
        if (c == LF && !options_.lf_stops) return;
        // Any byte during a vehicle request aborts it; the byte itself is lost.
        cancel_after(now);
        // This also moves busy_until_ back to now, so the next byte is accepted even at the same
        // instant. After an interruption by "ATI\r" the A is gone and "TI" is read as the next
        // line; line_started_early_ stays set, so that line is counted as early.
        finish(now, "STOPPED");
        line_.clear();
        return;
    }
    if (c == CR) {
        // Echo comes before the command runs, so it precedes the answer and ATE0 is itself still
        // echoed. The CR is echoed as a full line end, with a line feed when ATL1 is set.
        if (settings_.echo) emit(now, eol());
        on_line_end(now);
        return;
    }
    // Must stand before the control byte filter below, which would otherwise swallow 0x08.
    if (c == BACKSPACE) {
        if (!line_.empty()) line_.pop_back();
        if (settings_.echo) emit(now, std::string(1, c));
        return;
    }
    // Line feeds, tabs and other control bytes are dropped wherever they come.
    if (static_cast<unsigned char>(c) < 0x20) return;
    // Room for twice the permitted length lets on_line_end see that a line was too long, while
    // endless input without a CR cannot grow the buffer past 256 characters. Characters beyond
    // that are dropped but still echoed.
    if (line_.size() < COMMAND_BUFFER * 2) line_ += c;
    if (settings_.echo) emit(now, std::string(1, c));
}

void Elm327Emulator::on_line_end(MonoTime now) {
    const std::string typed = std::exchange(line_, {});
    if (transcript_) transcript_->record_command(typed);
    if (std::exchange(line_started_early_, false) && transcript_)
        transcript_->record_early_command();
    // The length is taken as typed, spaces included. A line refused here does not become the last
    // command, so a following bare CR repeats the one before it.
    if (typed.size() > COMMAND_BUFFER) {
        reply(now, {"?"});
        return;
    }
    std::string command;
    for (const char c : typed)
        if (c != ' ') command += c;
    command = text::to_upper(command);
    if (command.empty()) {
        // A bare CR repeats the last command; with none yet only the prompt comes.
        if (last_command_.empty()) {
            emit(now, ">");
            return;
        }
        command = last_command_;
    }
    // Stored before it runs and whether or not it turns out to be valid. A reset leaves it alone,
    // so a bare CR after ATZ resets again.
    last_command_ = command;
    run(now, command);
}

void Elm327Emulator::run(MonoTime now, const std::string& command) {
    // No hex request can be mistaken for a command here, because T is not a hex digit.
    if (command.starts_with("AT")) {
        at_command(now, command.substr(2));
        return;
    }
    obd_request(now, command);
}

// ---------------------------------------------------------------- AT commands

void Elm327Emulator::at_command(MonoTime now, const std::string& body) {
    // Exact names are compared first, then the on/off flags, then commands with an argument.
    // Bodies such as "SP0" or "ST10" also end in a flag digit, but set_flag matches the whole name
    // before the last digit and so lets them through.
    auto ok = [&] { reply(now, {"OK"}); };
    auto unknown = [&] { reply(now, {"?"}); };

    if (body == "Z") {
        if (options_.closes_link_on_reset) hang_up_ = now;
        return reset(now, options_.reset_time);
    }
    if (body == "WS") return reset(now, std::min(WARM_START_MAX, options_.reset_time));
    if (body == "D") {
        restore_defaults();
        return ok();
    }
    if (body == "I") return reply(now, {options_.version});
    if (body == "@1") return reply(now, {"OBDII to RS232 Interpreter"});
    if (body == "RV") {
        char volts[16];
        std::snprintf(volts, sizeof volts, "%.1fV", car_->supply_volts(now));
        return reply(now, {volts});
    }
    if (body == "DP") return reply(now, {describe_protocol()});
    if (body == "DPN") return reply(now, {protocol_number()});
    if (body == "PC") {
        // The protocol in use stays active: the next request wakes the K-line again but does not
        // search again.
        kline_initialised_ = false;
        return ok();
    }
    if (body == "SS") return ok();
    if (set_flag(body)) return ok();

    if (body.starts_with("SP") || body.starts_with("TP")) {
        std::string_view arg = std::string_view(body).substr(2);
        // Two characters are needed for the automatic prefix: "SPA6" means automatic starting with
        // 6, while "SPA" selects protocol A itself. "SP0" is automatic without a prefix.
        const bool automatic = arg.size() == 2 && arg[0] == 'A';
        if (automatic) arg.remove_prefix(1);
        const auto digit = protocol_digit(arg);
        if (!digit) return unknown();
        select_protocol({*digit, automatic || *digit == '0'}, body[0] == 'S');
        return ok();
    }
    if (body.starts_with("SH")) {
        const std::string_view digits = std::string_view(body).substr(2);
        if (!text::is_all_hex(digits) ||
            (digits.size() != 3 && digits.size() != 6 && digits.size() != 8))
            return unknown();
        // At most eight hex digits get this far, so the value fits 32 bits. The digit count is
        // kept beside it because request_frame treats an 8-digit header as a complete identifier
        // and a shorter one as its lower part.
        settings_.header = std::uint32_t(std::stoul(std::string(digits), nullptr, 16));
        settings_.header_digits = int(digits.size());
        return ok();
    }
    if (body.starts_with("ST") || body.starts_with("CP")) {
        const auto value = text::parse_hex_byte(std::string_view(body).substr(2));
        if (body.size() != 4 || !value) return unknown();
        if (body[0] == 'S')
            settings_.timeout = *value == 0 ? DEFAULT_TIMEOUT : Millis(*value * 4);
        else
            settings_.can_priority = std::uint8_t(*value & 0x1F);
        return ok();
    }
    unknown();
}

// Returns true only when the flag was recognised; on false the caller goes on to the other
// commands.
bool Elm327Emulator::set_flag(const std::string& body) {
    if (body.empty()) return false;
    const char last = body.back();
    if (last != '0' && last != '1' && last != '2') return false;
    const std::string name = body.substr(0, body.size() - 1);
    const bool on = last == '1';
    if (name == "AT") {
        settings_.adaptive = last - '0';
        return true;
    }
    // Only the adaptive timing has a third state. Without this line "E2" would pass as a valid
    // command and switch echo off.
    if (last == '2') return false;
    if (name == "E")
        settings_.echo = on;
    else if (name == "L")
        settings_.linefeeds = on;
    else if (name == "S")
        settings_.print.spaces = on;
    else if (name == "H")
        settings_.print.headers = on;
    else if (name == "D")
        settings_.print.dlc = on;
    else if (name == "CAF")
        settings_.print.caf = on;
    else if (name == "CFC")
        settings_.cfc = on;
    else if (name == "M" || name == "KW" || name == "V") {
        // Accepted and remembered by real chips; nothing here depends on them.
    } else {
        return false;
    }
    return true;
}

void Elm327Emulator::reset(MonoTime now, Millis duration) {
    restore_defaults();
    reset_until_ = after(now, duration);
    // Taken after the defaults are restored, so the banner uses the power-up line end even if ATL
    // had changed it. The prompt falls due at the very moment bytes are accepted again.
    const std::string e = eol();
    emit(reset_until_, e + e + options_.version + e + e + ">");
}

// Going back to the stored protocol undoes an ATTP choice and forgets what a search has found, so
// an automatic setting searches anew on the next request. The record of requests already asked is
// kept: a first-time fault does not come back after a reset.
void Elm327Emulator::restore_defaults() {
    settings_ = Settings{};
    settings_.linefeeds = options_.linefeeds;
    select_protocol(stored_protocol_, false);
}

void Elm327Emulator::select_protocol(Protocol protocol, bool store) {
    if (store) stored_protocol_ = protocol;
    protocol_ = protocol;
    // An empty active_ is what makes the next request search. An automatic choice leaves it empty
    // even when it names a digit, which then only leads the search order; a fixed choice fills it
    // and is never searched for.
    active_.reset();
    if (!protocol.automatic) active_ = protocol.digit;
    kline_initialised_ = false;
}

std::string Elm327Emulator::describe_protocol() const {
    // After a search this is the protocol found; before it, the one that was set. "SPA6" is thus
    // described by name before any request has gone out.
    const char digit = active_.value_or(protocol_.digit);
    if (digit == '0') return "AUTO";
    return (protocol_.automatic ? "AUTO, " : "") + elm::protocol_name(digit);
}

std::string Elm327Emulator::protocol_number() const {
    const char digit = active_.value_or(protocol_.digit);
    return (protocol_.automatic ? "A" : "") + std::string(1, digit);
}

// --------------------------------------------------------------- OBD requests

void Elm327Emulator::obd_request(MonoTime now, const std::string& hex) {
    if (!text::is_all_hex(hex)) return reply(now, {"?"});
    // An odd digit at the end is the number of answers to wait for (v1.3+).
    std::optional<int> expected;
    std::string_view digits = hex;
    if (digits.size() % 2 == 1) {
        if (options_.refuses_count_digit) return reply(now, {"?"});
        // "010C1" becomes request 010C with one answer expected. A count of zero, or a lone digit
        // with no request before it, is refused. A clone that ignores the count still goes through
        // these checks and only then drops it.
        expected = *text::hex_value(digits.back());
        digits.remove_suffix(1);
        if (*expected == 0 || digits.empty()) return reply(now, {"?"});
        if (options_.ignores_count_digit) expected.reset();
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(*text::parse_hex_byte(digits.substr(i, 2)));
    const char known = active_.value_or(protocol_.digit);
    // A CAN frame holds eight bytes. With automatic formatting one of them is the length byte
    // added by request_frame, leaving seven; with it off the host may fill all eight.
    const std::size_t limit = is_can(known) && !settings_.print.caf ? 8 : 7;
    if (bytes.size() > limit) return reply(now, {"?"});

    // Only well-formed requests count, and the probes of a search do not add to the number.
    ++requests_;
    MonoTime t = now;
    if (!active_) {
        emit(t, "SEARCHING..." + eol());
        const MonoTime searched = after(t, options_.search_time);
        const auto found = search(t);
        // The search moves t on by the time its attempts took; the configured search time is a
        // minimum, not an addition. Attempts of 500 ms with a setting of 3000 ms end at 3000 ms.
        t = std::max(t, searched);
        // active_ stays empty, so the next request searches all over again.
        if (!found) return finish(t, "UNABLE TO CONNECT");
        active_ = *found;
    }
    // The count digit has been removed, so "010D2" matches a fault configured for "010D". A
    // request answered with CAN ERROR here never reaches the car.
    if (answers_with_fault(t, std::string(digits))) return;
    const char digit = *active_;
    if (is_can(digit)) return send_can(digit, t, bytes, expected);
    send_non_can(digit, t, bytes, expected);
}

// The chosen requests' fault lines: CAN ERROR in place of the answer, or the
// answer with every line marked as received in error.
bool Elm327Emulator::answers_with_fault(MonoTime t, const std::string& request) {
    // Cleared for each request that gets here, so the mark covers one answer only. Asking is noted
    // before the lists are consulted: a request listed under both error_once and corrupt_once
    // spends its first ask on CAN ERROR and never shows the marked lines.
    corrupt_ = false;
    const bool first = !asked_.contains(request);
    asked_.insert(request);
    if (options_.error_always.contains(request) || (first && options_.error_once.contains(request))) {
        finish(after(t, settings_.timeout), "CAN ERROR");
        return true;
    }
    corrupt_ = first && options_.corrupt_once.contains(request);
    return false;
}

std::optional<char> Elm327Emulator::search(MonoTime& t) {
    std::string order = "681792345";
    // A protocol named with the automatic prefix is moved to the front: 8 gives "861792345". One
    // that is not in the standard order, such as A, is added in front of it.
    if (protocol_.digit != '0') {
        std::erase(order, protocol_.digit);
        order.insert(order.begin(), protocol_.digit);
    }
    bool slow_init_tried = false;
    for (const char digit : order)
        if (auto found = probe(digit, t, slow_init_tried)) return found;
    return std::nullopt;
}

// Tries one protocol and moves t on by what the attempt cost, found or not. The digit returned can
// differ from the one passed in: trying 3 may find 4.
std::optional<char> Elm327Emulator::probe(char digit, MonoTime& t, bool& slow_init_tried) {
    // Every protocol is tried with "01 00", which every OBD vehicle must answer.
    if (is_can(digit)) {
        CanFrame frame{is_extended(digit) ? FUNCTIONAL_ID_29 : FUNCTIONAL_ID_11,
                       is_extended(digit),
                       {0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
        const auto exchange =
            can_exchange(*car_, t, {bitrate_of(digit), settings_.cfc, false}, frame);
        if (exchange.acknowledged && !exchange.frames.empty()) {
            t = after(t, exchange.frames.back().at + Millis(5));
            return digit;
        }
        // A frame that some node acknowledged means the bit rate fits but nobody answered, which
        // takes longer to establish than a bus error.
        t = after(t, exchange.acknowledged ? SEARCH_CAN_SILENT : SEARCH_CAN_ERROR);
        return std::nullopt;
    }
    if (digit == '3' || digit == '4') {
        // One 5-baud initialisation serves both: the key bytes tell them apart.
        if (slow_init_tried) return std::nullopt;
        slow_init_tried = true;
        char found = '3';
        // If the initialisation succeeds but the probe goes unanswered, the search does not come
        // back to 4, since slow_init_tried is already set.
        if (kline_init_succeeds(*car_, KlineInit::slow_kwp)) {
            found = '4';
        } else if (!kline_init_succeeds(*car_, KlineInit::slow_iso9141)) {
            t = after(t, SLOW_INIT_FAIL);
            return std::nullopt;
        }
        t = after(t, SLOW_INIT);
        return probe_non_can(found, t);
    }
    if (digit == '5') {
        if (!kline_init_succeeds(*car_, KlineInit::fast_kwp)) {
            t = after(t, FAST_INIT);
            return std::nullopt;
        }
        t = after(t, FAST_INIT);
        return probe_non_can(digit, t);
    }
    // J1850: no initialisation, the probe goes straight out.
    if (auto found = probe_non_can(digit, t)) return found;
    // probe_non_can adds no time for a silent J1850 bus, so the cost is added here; for a silent
    // K-line it adds the ST time itself.
    t = after(t, SEARCH_J1850);
    return std::nullopt;
}

// The search's "01 00" on a K-line that has just woken up, or on J1850.
std::optional<char> Elm327Emulator::probe_non_can(char digit, MonoTime& t) {
    const std::vector<std::uint8_t> probe_request{0x01, 0x00};
    const auto messages =
        non_can_exchange(*car_, t, non_can_bus(digit), non_can_header(digit), probe_request);
    if (messages.empty()) {
        if (is_kline(digit)) t = after(t, settings_.timeout);
        return std::nullopt;
    }
    t = after(t, messages.back().at + Millis(5));
    // Spares the request that follows a second initialisation and its "BUS INIT" text. On J1850
    // the flag stays false and is not consulted.
    kline_initialised_ = is_kline(digit);
    return digit;
}

std::vector<std::uint8_t> Elm327Emulator::non_can_header(char digit) const {
    if (settings_.header) {
        const std::uint32_t h = *settings_.header;
        // The low 24 bits are used whatever length was set: 18DA10F1 gives DA 10 F1, and 7E0 gives
        // 00 07 E0.
        return {std::uint8_t(h >> 16), std::uint8_t(h >> 8), std::uint8_t(h)};
    }
    // The comparison with '4' relies on the digit being 1 to 5: 4 and 5 take the KWP header, 2 and
    // 3 share the other one.
    const std::uint8_t* header = digit == '1'   ? J1850_PWM_HEADER
                                 : digit >= '4' ? KWP_HEADER
                                                : ISO9141_VPW_HEADER;
    return {header, header + 3};
}

CanFrame Elm327Emulator::request_frame(char digit, const std::vector<std::uint8_t>& bytes) const {
    const bool extended = is_extended(digit);
    CanFrame frame;
    frame.extended = extended;
    if (!settings_.header) {
        frame.id = extended ? FUNCTIONAL_ID_29 : FUNCTIONAL_ID_11;
    } else if (!extended) {
        // 11-bit identifiers take the right-most 11 bits of whatever was set.
        frame.id = *settings_.header & 0x7FF;
    } else if (settings_.header_digits == 8) {
        frame.id = *settings_.header & 0x1FFFFFFF;
    } else {
        // Three header bytes are identifier bits 0-23; ATCP gives the top five.
        frame.id = std::uint32_t(settings_.can_priority) << 24 | (*settings_.header & 0xFFFFFF);
    }
    if (settings_.print.caf) {
        // Request 09 02 becomes 02 09 02 and five zero bytes. The copy stays inside the frame
        // because obd_request lets through at most seven bytes while formatting is on.
        frame.data.assign(8, 0x00);
        frame.data[0] = std::uint8_t(bytes.size());
        std::copy(bytes.begin(), bytes.end(), frame.data.begin() + 1);
    } else {
        frame.data = bytes;  // the host supplies the PCI byte itself
    }
    return frame;
}

void Elm327Emulator::send_can(char digit, MonoTime t, const std::vector<std::uint8_t>& bytes,
                              std::optional<int> expected) {
    const CanSetup setup{bitrate_of(digit), settings_.cfc, options_.interleave};
    const auto exchange = can_exchange(*car_, t, setup, request_frame(digit, bytes));
    if (!exchange.acknowledged) return finish(after(t, settings_.timeout), "CAN ERROR");
    if (exchange.frames.empty()) return finish(after(t, settings_.timeout), "NO DATA");
    // The ST timer runs from the request and again from each frame: a frame
    // later than that is never heard.
    if (exchange.frames.front().at > settings_.timeout)
        return finish(after(t, settings_.timeout), "NO DATA");
    MonoTime last = t;
    int complete = 0;
    // ECUs that said "response pending": the chip waits for their answers up
    // to the extended time and does not count the promise as an answer.
    std::set<std::uint32_t> promised;
    // Frame times count from the request, while the wait is measured from the frame before. One
    // outstanding promise extends the wait for all ECUs, so an answer from another one in between
    // does not cut it short.
    for (const BusFrame& frame : exchange.frames) {
        const Millis wait = promised.empty() ? settings_.timeout : RESPONSE_PENDING_WAIT;
        if (after(t, frame.at) - last > wait) break;
        last = after(t, frame.at);
        for (const auto& text : elm::can_frame_lines(frame.frame, settings_.print))
            line(last, text);
        if (is_response_pending(frame.frame.data)) {
            promised.insert(frame.frame.id);
            continue;
        }
        // First and middle frames of a long answer are printed but not counted; the expected
        // number refers to complete messages.
        if (!frame.ends_message) continue;
        promised.erase(frame.frame.id);
        // Returning at once leaves the remaining frames unprinted and brings the prompt without
        // the listening time.
        if (expected && ++complete >= *expected) return finish(last, {});
    }
    // With the last frame at 14 ms the prompt comes at 74 ms under ATAT1 and, with the default ST,
    // at 214 ms under ATAT0.
    finish(after(last, listen_time()), {});
}

void Elm327Emulator::send_non_can(char digit, MonoTime t, const std::vector<std::uint8_t>& bytes,
                                  std::optional<int> expected) {
    if (is_kline(digit) && !kline_initialised_) {
        const bool slow = digit != '5';
        const KlineInit kind = digit == '3'   ? KlineInit::slow_iso9141
                               : digit == '4' ? KlineInit::slow_kwp
                                              : KlineInit::fast_kwp;
        const bool ok = kline_init_succeeds(*car_, kind);
        if (slow) {
            // The dots appear while the address byte goes out at 5 baud.
            emit(t, "BUS INIT: ");
            // Dots fall due at 600, 1200 and 1800 ms, ahead of the OK at 2400 ms or the ERROR at
            // 2600 ms. Since the slow path has already printed its heading, the prefix below is
            // empty for it.
            for (int i = 1; i <= 3; ++i) emit(after(t, Millis(600 * i)), ".");
        }
        const MonoTime done = after(t, slow ? (ok ? SLOW_INIT : SLOW_INIT_FAIL) : FAST_INIT);
        const std::string prefix = slow ? "" : "BUS INIT: ";
        // The flag stays false, so the next request tries to wake the bus again.
        if (!ok) return finish(done, prefix + "ERROR");
        line(done, prefix + "OK");
        kline_initialised_ = true;
        // The request itself leaves only after the initialisation, so its answers are timed from
        // here.
        t = done;
    }
    const auto messages =
        non_can_exchange(*car_, t, non_can_bus(digit), non_can_header(digit), bytes);
    if (messages.empty()) return finish(after(t, settings_.timeout), "NO DATA");
    MonoTime last = t;
    int count = 0;
    for (const NonCanMessage& message : messages) {
        last = after(t, message.at);
        line(last, elm::non_can_message_line(message, settings_.print));
        // Each message counts here, unlike on CAN: a VIN spread over five messages is cut after
        // the first when the count is 1.
        if (expected && ++count >= *expected) return finish(last, {});
    }
    finish(after(last, listen_time()), {});
}

// --------------------------------------------------------------------- output

std::string Elm327Emulator::eol() const {
    return settings_.linefeeds ? "\r\n" : "\r";
}

void Elm327Emulator::line(MonoTime at, const std::string& text) {
    emit(at, text + (corrupt_ ? " <RX ERROR" : "") + eol());
}

// For answers that need no vehicle request. It leaves busy_until_ alone, so a byte right behind
// the command is not taken as an interruption.
void Elm327Emulator::reply(MonoTime at, const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& text : lines) out += text + eol();
    emit(at, out + eol() + ">");
}

// Ends a vehicle request, so each path through one must call it exactly once; a second call would
// print a second prompt. Without a word it adds only the blank line and the prompt to lines
// already emitted. Until the given time any byte interrupts, apart from a line feed the chip is
// set to ignore.
void Elm327Emulator::finish(MonoTime at, const std::optional<std::string>& word) {
    std::string out;
    if (word) out = *word + eol();
    emit(at, out + eol() + ">");
    busy_until_ = at;
}

Millis Elm327Emulator::listen_time() const {
    // Such a clone ignores the adaptive setting as well. For the others ST remains the ceiling: at
    // 40 ms, ATAT1 listens for 40 ms rather than 60.
    if (options_.ignores_count_digit) return settings_.timeout;
    switch (settings_.adaptive) {
        case 0:
            return settings_.timeout;
        case 1:
            return std::min(settings_.timeout, ADAPTIVE_LISTEN);
        default:
            return std::min(settings_.timeout, AGGRESSIVE_LISTEN);
    }
}

}  // namespace vq::sim
