#pragma once
// The two live routes. Both work from the session's live plan (discovered on
// the first poll of either) and its per-ECU caches, so that each poll costs
// one vehicle request while the page still sees every value. They share the
// session's query cursor, so alternating routes take turns on it.
//
// On an OBD-on-UDS vehicle both routes ask for the same values with
// ReadDataByIdentifier (F4xx for PID xx, up to three per request;
// live_requests.h), and the live plan comes from the F4xx supported maps.
//
// read_live (GET /api/live) asks every ECU for the next candidate PID and
// answers a snapshot of all cached values. On ISO 15765-4 it asks the next
// candidates together (up to six, three identifiers on UDS) once every ECU
// that reports one of them has answered it alone and takes batches; each
// ECU answers those it supports in one message. Failures:
//   the discovery's failure text (first poll)
//   "Invalid PID"
//   "ECU_RESPONSE_TIMEOUT: No valid ECU response for 10 seconds; session disconnected."
//   "No ECU-addressed live data responses were returned for <protocol>."
// A failing PID request is logged and answered from the cache.
//
// read_live_next (GET /api/live/next) asks one ECU for its next PID and
// answers just that value, on the ECU's physical request header where it has
// one. An ISO 15765-4 ECU is asked for up to six PIDs in one request once it
// has answered each of them alone (their lengths split the batched answer);
// one that leaves PIDs out of a batch, or answers none twice running, is
// asked one PID at a time for the rest of the session.
// It never checks the watchdog. Failures:
//   the discovery's failure text (first poll)
//   "No ECU-addressed live data responders were discovered."
//   "No supported live PIDs are available for ECU <address>."
//   "Invalid PID"
// A failing header change or PID request is answered without a value.
//
// Both routes tell the adapter how many answers to expect (counted_request.h):
// one from a physically addressed ECU, and on functional requests as many as
// the plan has ECUs that reported one of the PIDs asked.
//
// Both decode against the one catalog snapshot the request took.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "obd/catalog_snapshot.h"
#include "session/pid_row.h"
#include "session/vehicle_session.h"

namespace vq {

// The adapter block of both answers (`connected` is always true).
struct AdapterStatus {
    double bus_voltage = 0.0;
    std::string protocol;
    std::string_view source;  // "ELM327" or "PiCAN2 Bridge"
};

struct LiveEcu {
    std::string address;
    std::vector<PidRow> pids;
    std::vector<std::string> supported_pids;
    std::optional<EcuName> name;  // as the ECU told it at connect
};

// How the vehicle speaks: the application, its family and discovery probe
// ("" each when nothing was recognised).
struct ApplicationSummary {
    std::string_view protocol;
    std::string_view family;
    std::string_view probe;
};

// The `obd` block of a classic snapshot.
struct ObdSummary {
    std::string_view adapter;  // as AdapterStatus::source
    ApplicationSummary application;
    std::string obd_standard;
    std::string transport;
    std::string transport_protocol;
};

struct LiveSnapshot {
    AdapterStatus adapter;
    std::vector<LiveEcu> ecus;
    // An OBD-on-UDS vehicle: the `obd` block names only the application.
    bool uds = false;
    ObdSummary obd;
    std::vector<PidRow> pids;  // the first ECU's
    std::vector<std::string> supported_pids;
    std::string timestamp;
    std::string drive_position;
};

struct LiveNext {
    AdapterStatus adapter;
    // Every plan ECU with its supported codes; the asked ECU carries the rows.
    std::vector<LiveEcu> ecus;
    std::vector<PidRow> rows;  // every PID the answer gave, one or (batched) up to six
    std::string query_pid;     // the first code asked
    std::string timestamp;
};

[[nodiscard]] Result<LiveSnapshot> read_live(VehicleSession& session,
                                             const CatalogSnapshot& catalog);

[[nodiscard]] Result<LiveNext> read_live_next(VehicleSession& session,
                                              const CatalogSnapshot& catalog,
                                              const std::string& ecu, const std::string& pids);

// The `obd` block: the adapter kind, the transport's name, and how the
// vehicle speaks, classified from the protocol and OBD-standard texts.
ObdSummary obd_summary(const AdapterLink& link, std::string_view transport,
                       std::string_view protocol, std::string_view obd_standard,
                       std::size_t supported_count);

// The identifier that reaches every ECU of an address's width (7DF for
// 7E8-7EF, 18DB33F1 for 18DAF1xx). The other buses' ECUs (source-byte
// addresses) have none: the adapter's own header for the protocol is the
// functional one.
std::optional<CanId> functional_id_for(std::string_view address);

// The identifier that reaches only the ECU of a J1979 CAN address: 7E0-7E7
// for 7E8-7EF, 18DAxxF1 for 18DAF1xx; nothing for other addresses.
std::optional<CanId> physical_id_for(std::string_view address);

// The physical identifier where there is one, else the functional one.
std::optional<CanId> request_id_for(std::string_view address);

// /api/live/next leaves the adapter aimed at one ECU. Requests meant for
// every ECU (monitor status, trouble codes, the clear) call this first: a
// physical request identifier is switched back to the functional one.
void address_every_ecu(VehicleSession& session);

}  // namespace vq
