#include "obd/live_data.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "adapter/vehicle_dialogue.h"
#include "base/log.h"
#include "base/text.h"
#include "base/timestamp.h"
#include "obd/answer_reading.h"
#include "obd/batched_answer.h"
#include "obd/counted_request.h"
#include "obd/live_plan.h"
#include "obd/live_requests.h"
#include "obd/pid_rows.h"
#include "obd/supply_voltage.h"
#include "session/watchdog.h"

namespace vq {
namespace {

constexpr Millis LIVE_PID_TIMEOUT{2200};
constexpr Millis NEXT_PID_TIMEOUT{650};
constexpr std::string_view UDS_LABEL_MARK = "OBDonUDS or ZEVonUDS";
constexpr std::string_view SPEED_PID = "010D";
constexpr std::string_view OBD_STANDARD_PID = "011C";

std::string_view source_name(const AdapterLink& link) {
    return link.adapter == AdapterKind::pican2 ? "PiCAN2 Bridge" : "ELM327";
}

// Half away from zero, as std::round does.
double two_decimals(double volts) {
    return std::round(volts * 100) / 100;
}

std::string timestamp_now(const VehicleSession& session) {
    return utc_timestamp_text(session.link.clock->utc_now());
}

AdapterStatus adapter_status(const AdapterLink& link, double volts, std::string_view protocol) {
    return {volts, std::string(protocol), source_name(link)};
}

Status ensure_plan(VehicleSession& session, bool log_discovery) {
    if (session.live_plan) return {};
    auto plan = discover_live_plan(session);
    if (!plan) return std::unexpected(plan.error());
    if (log_discovery && !plan->ecus.empty())
        log::line("live", "discovered " + std::to_string(plan->ecus.size()) +
                              " ECU responder(s) and " + std::to_string(plan->candidates.size()) +
                              " live PID query candidate(s)");
    session.live_plan = std::move(*plan);
    return {};
}

void ensure_cache(VehicleSession& session) {
    if (!session.live_cache.empty()) return;
    for (const auto& [address, codes] : session.live_plan->ecus)
        session.live_cache[address].supported = {codes.begin(), codes.end()};
}

bool contains(const std::vector<std::string>& codes, std::string_view code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::optional<PidRow> decode_answer(const CatalogSnapshot& catalog, const AdapterResponse& response,
                                    const std::string& address, std::string_view code,
                                    std::span<const std::uint8_t> data) {
    return decode_pid(catalog, code, data, response.raw, lines_of_ecu(response, address));
}

// A failed switch is left for the next poll to try again. No identifier (the
// other buses) leaves the adapter's own header.
void switch_header(AdapterLink& link, std::optional<CanId> target) {
    if (target) (void)dialogue_for(link).aim(link, *target);
}

// How many plan ECUs reported `code`: those answer a functional request for
// it (an ECU that does not support a PID keeps silent).
std::size_t planned_answers(const LivePlan& plan, std::string_view code) {
    return std::size_t(std::ranges::count_if(
        plan.ecus, [&](const auto& ecu) { return contains(ecu.second, code); }));
}

// How many plan ECUs reported one of `codes`: each answers a functional
// request for them with one message.
std::size_t planned_answers(const LivePlan& plan, const std::vector<std::string>& codes) {
    return std::size_t(std::ranges::count_if(plan.ecus, [&](const auto& ecu) {
        return std::ranges::any_of(codes, [&](const auto& code) { return contains(ecu.second, code); });
    }));
}

// The codes of this poll, from the shared cursor on: the next one of `query`
// and, while `batchable` says so for it and the ones after it, up to `most`.
// The cursor moves past them; it is shared by both routes.
template <typename Batchable>
std::vector<std::string> take_batch(VehicleSession& session, const std::vector<std::string>& query,
                                    std::size_t most, Batchable batchable) {
    const std::size_t first = session.live_cursor % query.size();
    std::vector<std::string> batch{query[first]};
    if (batchable(batch.front())) {
        for (std::size_t step = 1; step < query.size() && batch.size() < most; ++step) {
            const std::string& code = query[(first + step) % query.size()];
            if (!batchable(code)) break;
            batch.push_back(code);
        }
    }
    session.live_cursor = (first + batch.size()) % query.size();
    return batch;
}

// Only ISO 15765-4 ECUs take several PIDs in one request.
bool may_batch(const LiveCacheEntry& entry, const std::string& address) {
    return entry.batching != PidBatching::off && CanId::parse(address).has_value();
}

// A code goes into a functional batch when every plan ECU that reported it
// takes batches and has told its length by answering it alone.
bool batchable_for_every_ecu(const VehicleSession& session, const std::string& code) {
    for (const auto& [address, codes] : session.live_plan->ecus) {
        if (!contains(codes, code)) continue;
        auto entry = session.live_cache.find(address);
        if (entry == session.live_cache.end() || !may_batch(entry->second, address) ||
            !entry->second.data_lengths.contains(code))
            return false;
    }
    return true;
}

// An ECU that leaves out PIDs it supports, or answers batches not at all
// twice running, is asked one PID at a time from now on.
void note_batch_outcome(LiveCacheEntry& entry, const std::string& address, std::size_t asked,
                        std::size_t answered) {
    entry.silent_batches = answered == 0 ? entry.silent_batches + 1 : 0;
    const bool short_answer = answered > 0 && answered < asked;
    if (!short_answer && entry.silent_batches < 2) {
        if (answered == asked) entry.batching = PidBatching::works;
        return;
    }
    entry.batching = PidBatching::off;
    log::line("live", "ECU " + address + " answered " + std::to_string(answered) + " of " +
                          std::to_string(asked) +
                          " PIDs asked together; asking it one PID per request");
}

// The PIDs of `batch` that `codes` (an ECU's) holds, with the lengths its
// single answers gave, in the order asked.
std::vector<BatchedPid> asked_of_ecu(const LiveCacheEntry& entry, const std::vector<std::string>& codes,
                                     const std::vector<std::string>& batch) {
    std::vector<BatchedPid> asked;
    for (const auto& code : batch)
        if (contains(codes, code)) asked.push_back({*pid_byte(code), entry.data_lengths.at(code)});
    return asked;
}

// Every PID of one ECU's answer to a batch goes into its cache; how many
// did is what the ECU's batching learns from.
std::size_t cache_batched_answer(VehicleSession& session, const CatalogSnapshot& catalog,
                                 const AdapterResponse& response, const std::string& address,
                                 std::span<const std::uint8_t> message,
                                 std::span<const BatchedPid> asked, std::vector<PidRow>* rows) {
    LiveCacheEntry& entry = session.live_cache[address];
    std::size_t answered = 0;
    for (const auto& [pid, data] : split_live_answer(session.application, message, asked)) {
        const std::string code = pid_code(pid);
        auto row = decode_answer(catalog, response, address, code, data);
        if (!row) continue;
        ++answered;
        entry.rows[code] = *row;
        if (rows) rows->push_back(std::move(*row));
    }
    return answered;
}

// The functional batch's answers: each plan ECU that reported one of its
// codes answers those it supports in one message. An ECU whose message is
// missing or short learns it as for a physical batch.
void cache_functional_batch(VehicleSession& session, const CatalogSnapshot& catalog,
                            const std::vector<std::string>& batch,
                            const Result<AdapterResponse>& response,
                            std::span<const std::uint8_t> pids) {
    const LivePlan& plan = *session.live_plan;
    std::map<std::string, std::size_t> answered;
    if (response) {
        for (const auto& answer : live_answers(session, *response, pids)) {
            if (!answer.address || answered.contains(*answer.address)) continue;
            auto ecu = plan.ecus.find(*answer.address);
            if (ecu == plan.ecus.end() || !session.live_cache.contains(ecu->first)) continue;
            const auto asked = asked_of_ecu(session.live_cache[ecu->first], ecu->second, batch);
            answered[ecu->first] = cache_batched_answer(session, catalog, *response, ecu->first,
                                                        answer.message, asked, nullptr);
        }
    }
    for (const auto& [address, codes] : plan.ecus) {
        LiveCacheEntry& entry = session.live_cache[address];
        const std::size_t asked = asked_of_ecu(entry, codes, batch).size();
        if (asked == 0) continue;
        const std::size_t got = answered.contains(address) ? answered.at(address) : 0;
        if (got > 0) reset_response_watchdog(session);
        note_batch_outcome(entry, address, asked, got);
    }
}

// One ECU's answer to a functional request for the one PID `code` replaces
// its cached row and teaches the PID's length.
void cache_single_answer(VehicleSession& session, const CatalogSnapshot& catalog,
                         const AdapterResponse& response, const Mode01Answer& answer,
                         const std::string& code, std::uint8_t pid) {
    // Headerless answers never count: the value could not be put under an ECU.
    if (!answer.address) return;
    auto data = live_pid_data(session.application, answer.message, pid);
    if (!data) return;
    const LivePlan& plan = *session.live_plan;
    auto ecu = plan.ecus.find(*answer.address);
    if (ecu == plan.ecus.end() || !contains(ecu->second, code)) return;
    reset_response_watchdog(session);
    auto row = decode_answer(catalog, response, *answer.address, code, *data);
    auto entry = session.live_cache.find(*answer.address);
    if (!row || entry == session.live_cache.end()) return;
    entry->second.rows[code] = std::move(*row);
    entry->second.data_lengths[code] = data->size();
}

// One functional request for the next candidates (one, or a batch where
// every ECU concerned takes one); every plan ECU that supports one of them
// and answers gets its cached rows replaced. Answers how many codes were
// asked.
Result<std::size_t> poll_next_candidates(VehicleSession& session, const CatalogSnapshot& catalog) {
    const LivePlan& plan = *session.live_plan;
    if (plan.candidates.empty()) return 0;
    const std::vector<std::string> batch =
        take_batch(session, plan.candidates, most_pids_per_request(session.application),
                   [&](const std::string& code) { return batchable_for_every_ecu(session, code); });
    // Every plan ECU shares one identifier width, so the first one names the
    // functional identifier. 7DF on a 29-bit car would aim its requests at
    // 180007DF, which no ECU answers.
    switch_header(session.link, functional_id_for(plan.ecus.begin()->first));
    std::vector<std::uint8_t> pids;
    for (const auto& code : batch) {
        const auto pid = pid_byte(code);
        if (!pid) return fail(FailureKind::bad_request, "Invalid PID");
        pids.push_back(*pid);
    }

    auto response = request_counted(session, live_request(session.application, batch),
                                    planned_answers(plan, batch), LIVE_PID_TIMEOUT);
    if (!response)
        log::line("live", "functional PID " + text::join(batch, ",") +
                              " read failed; retaining all cached values: " +
                              response.error().text);
    if (batch.size() > 1) {
        cache_functional_batch(session, catalog, batch, response, pids);
    } else if (response) {
        for (const auto& answer : live_answers(session, *response, pids.front()))
            cache_single_answer(session, catalog, *response, answer, batch.front(), pids.front());
    }
    return batch.size();
}

// One ECU object per plan ECU with a cache entry: every supported code, and
// a row (cached or placeholder) for each live candidate among them.
std::vector<LiveEcu> snapshot_ecus(const VehicleSession& session, const CatalogSnapshot& catalog) {
    const LivePlan& plan = *session.live_plan;
    std::vector<LiveEcu> ecus;
    for (const auto& [address, codes] : plan.ecus) {
        auto entry = session.live_cache.find(address);
        if (entry == session.live_cache.end()) continue;
        LiveEcu& ecu = ecus.emplace_back();
        ecu.address = address;
        ecu.name = ecu_name_of(session.ecu_identities, address);
        for (const auto& code : entry->second.supported) {
            ecu.supported_pids.push_back(code);
            if (!std::binary_search(plan.candidates.begin(), plan.candidates.end(), code)) continue;
            auto row = entry->second.rows.find(code);
            ecu.pids.push_back(row != entry->second.rows.end() ? row->second
                                                               : missing_pid_row(catalog, code));
        }
    }
    return ecus;
}

const PidRow* first_row_with_id(const std::vector<PidRow>& pids, std::string_view id) {
    for (const auto& row : pids)
        if (row.id == id) return &row;
    return nullptr;
}

// Moving when the speed is a whole number above zero.
std::string_view drive_position(const std::vector<PidRow>& pids) {
    const PidRow* speed = first_row_with_id(pids, SPEED_PID);
    if (!speed) return "P";
    if (const auto* whole = std::get_if<std::int64_t>(&speed->value)) return *whole > 0 ? "D" : "P";
    if (const auto* json = std::get_if<Json>(&speed->value)) {
        if (json->is_number_unsigned()) return json->get<std::uint64_t>() > 0 ? "D" : "P";
        if (json->is_number_integer()) return json->get<std::int64_t>() > 0 ? "D" : "P";
    }
    return "P";
}

std::string obd_standard_text(const std::vector<PidRow>& pids) {
    const PidRow* standard = first_row_with_id(pids, OBD_STANDARD_PID);
    if (!standard) return "";
    if (const auto* text = std::get_if<std::string>(&standard->value)) return *text;
    return "";
}

// An OBD-on-UDS vehicle names its application by how the connect found it:
// its protocol label mentions both applications.
constexpr ApplicationSummary UDS_APPLICATION{UDS_LABEL_MARK, "SAE J1979-2 / SAE J1979-3", "22F810"};

// The codes /api/live/next cycles through for one ECU.
std::vector<std::string> query_list(const std::vector<std::string>& plan_codes,
                                    const std::string& pids) {
    std::vector<std::string> requested;
    for (auto piece : text::split(pids, ',')) {
        auto code = text::to_upper(text::trim(piece));
        if (!code.empty()) requested.push_back(std::move(code));
    }
    if (requested.empty()) return plan_codes;
    std::vector<std::string> query;
    for (auto& code : requested)
        if (contains(plan_codes, code) && !contains(query, code)) query.push_back(std::move(code));
    return query;
}

// Asks the selected ECU (alone, when it has a physical request header);
// the first of its frames that decodes gives the row. The data's length is
// kept: a batched answer is split by it.
std::optional<PidRow> ask_ecu(VehicleSession& session, const CatalogSnapshot& catalog,
                              const std::string& address, const std::string& code,
                              std::uint8_t pid) {
    const std::size_t answers =
        physical_id_for(address) ? 1 : planned_answers(*session.live_plan, code);
    auto response = request_counted(session, live_request(session.application, {code}), answers,
                                    NEXT_PID_TIMEOUT);
    if (!response) return std::nullopt;
    for (const auto& answer : live_answers(session, *response, pid)) {
        if (answer.address != address) continue;
        auto data = live_pid_data(session.application, answer.message, pid);
        if (!data) continue;
        auto row = decode_answer(catalog, *response, address, code, *data);
        if (!row) continue;
        reset_response_watchdog(session);
        LiveCacheEntry& entry = session.live_cache[address];
        entry.rows[code] = *row;
        entry.data_lengths[code] = data->size();
        return row;
    }
    return std::nullopt;
}

// The codes of this poll: the next one in the query and, where the ECU takes
// batches, the ones after it whose lengths its single answers gave, up to
// six. A code not yet answered alone is asked alone, which teaches its length.
std::vector<std::string> next_batch(VehicleSession& session, const std::string& address,
                                    const std::vector<std::string>& query) {
    const LiveCacheEntry& entry = session.live_cache[address];
    return take_batch(session, query, most_pids_per_request(session.application),
                      [&](const std::string& code) {
                          return may_batch(entry, address) && entry.data_lengths.contains(code);
                      });
}

// One request for every code of `batch`; each PID of the ECU's answer gives
// its row.
std::vector<PidRow> ask_ecu_batch(VehicleSession& session, const CatalogSnapshot& catalog,
                                  const std::string& address,
                                  const std::vector<std::string>& batch) {
    LiveCacheEntry& entry = session.live_cache[address];
    std::vector<BatchedPid> asked;
    std::vector<std::uint8_t> pids;
    for (const auto& code : batch) {
        asked.push_back({*pid_byte(code), entry.data_lengths.at(code)});
        pids.push_back(asked.back().pid);
    }
    std::vector<PidRow> rows;
    auto response =
        request_counted(session, live_request(session.application, batch), 1, NEXT_PID_TIMEOUT);
    if (response) {
        for (const auto& answer : live_answers(session, *response, pids)) {
            if (answer.address != address) continue;
            cache_batched_answer(session, catalog, *response, address, answer.message, asked, &rows);
            break;
        }
    }
    if (!rows.empty()) reset_response_watchdog(session);
    note_batch_outcome(entry, address, batch.size(), rows.size());
    return rows;
}

}  // namespace

std::optional<CanId> functional_id_for(std::string_view address) {
    auto id = CanId::parse(address);
    if (!id) return std::nullopt;
    return CanId::functional(id->width());
}

std::optional<CanId> physical_id_for(std::string_view address) {
    auto id = CanId::parse(address);
    return id ? id->request_for_response() : std::nullopt;
}

std::optional<CanId> request_id_for(std::string_view address) {
    if (auto physical = physical_id_for(address)) return physical;
    return functional_id_for(address);
}

void address_every_ecu(VehicleSession& session) {
    const CanId header = session.link.header;
    if (header.role() == CanIdRole::physical_request)
        switch_header(session.link, CanId::functional(header.width()));
}

ObdSummary obd_summary(const AdapterLink& link, std::string_view transport,
                       std::string_view protocol, std::string_view obd_standard,
                       std::size_t supported_count) {
    const std::string classified =
        text::to_lower(std::string(protocol) + " " + std::string(obd_standard));
    auto mentions = [&](std::string_view word) {
        return classified.find(word) != std::string::npos;
    };
    std::string_view application, family, probe;
    if (mentions("j1979-3") || mentions("zev")) {
        application = "ZEVonUDS", family = "SAE J1979-3", probe = "22F810";
    } else if (mentions("j1979-2") || mentions("obdonuds") || mentions("uds")) {
        application = UDS_LABEL_MARK, family = "SAE J1979-2 / SAE J1979-3", probe = "22F810";
    } else if (supported_count > 0) {
        application = "OBD", family = "SAE J1979", probe = "0100";
    }
    return {source_name(link),
            {application, family, probe},
            std::string(obd_standard),
            std::string(transport),
            std::string(protocol)};
}

Result<LiveSnapshot> read_live(VehicleSession& session, const CatalogSnapshot& catalog) {
    if (auto planned = ensure_plan(session, true); !planned)
        return std::unexpected(planned.error());
    ensure_cache(session);
    auto asked = poll_next_candidates(session, catalog);
    if (!asked) return std::unexpected(asked.error());
    if (auto alive = check_response_watchdog(session); !alive)
        return std::unexpected(alive.error());

    LiveSnapshot snapshot;
    snapshot.ecus = snapshot_ecus(session, catalog);
    if (snapshot.ecus.empty())
        return fail(FailureKind::device, "No ECU-addressed live data responses were returned for " +
                                             session.info.protocol + ".");
    snapshot.pids = snapshot.ecus.front().pids;
    for (const auto& ecu : snapshot.ecus)
        snapshot.supported_pids.insert(snapshot.supported_pids.end(), ecu.supported_pids.begin(),
                                       ecu.supported_pids.end());
    snapshot.obd = obd_summary(session.link, session.transport, session.info.protocol,
                               obd_standard_text(snapshot.pids), snapshot.supported_pids.size());
    if (session.application == ObdApplication::on_uds) {
        snapshot.uds = true;
        snapshot.obd.application = UDS_APPLICATION;
    }

    // The voltage changes slowly: it is read on the polls that end and start
    // a cycle of the candidates (the cursor came round to the start).
    if (session.live_cursor <= std::max<std::size_t>(*asked, 1)) {
        if (auto volts = read_supply_voltage(session.link, catalog, session.application))
            session.adapter_voltage = *volts;
    }
    snapshot.adapter =
        adapter_status(session.link, two_decimals(session.adapter_voltage), session.info.protocol);
    snapshot.drive_position = drive_position(snapshot.pids);
    snapshot.timestamp = timestamp_now(session);
    return snapshot;
}

Result<LiveNext> read_live_next(VehicleSession& session, const CatalogSnapshot& catalog,
                                const std::string& ecu, const std::string& pids) {
    if (auto planned = ensure_plan(session, false); !planned)
        return std::unexpected(planned.error());
    const LivePlan& plan = *session.live_plan;
    if (plan.ecus.empty())
        return fail(FailureKind::device, "No ECU-addressed live data responders were discovered.");
    ensure_cache(session);

    auto selected = plan.ecus.find(ecu);
    if (selected == plan.ecus.end()) selected = plan.ecus.begin();
    const std::string& address = selected->first;
    const std::vector<std::string> query = query_list(selected->second, pids);
    if (query.empty())
        return fail(FailureKind::device,
                    "No supported live PIDs are available for ECU " + address + ".");
    const std::vector<std::string> batch = next_batch(session, address, query);

    switch_header(session.link, request_id_for(address));
    const auto pid = pid_byte(batch.front());
    if (!pid) return fail(FailureKind::bad_request, "Invalid PID");

    LiveNext next;
    if (batch.size() > 1) {
        next.rows = ask_ecu_batch(session, catalog, address, batch);
    } else if (auto row = ask_ecu(session, catalog, address, batch.front(), *pid)) {
        next.rows.push_back(std::move(*row));
    }
    for (const auto& [plan_address, codes] : plan.ecus) {
        LiveEcu& entry = next.ecus.emplace_back();
        entry.address = plan_address;
        entry.name = ecu_name_of(session.ecu_identities, plan_address);
        entry.supported_pids = codes;
        if (plan_address == address) entry.pids = next.rows;
    }
    next.adapter = adapter_status(session.link, session.adapter_voltage, session.info.protocol);
    next.query_pid = batch.front();
    next.timestamp = timestamp_now(session);
    return next;
}

}  // namespace vq
