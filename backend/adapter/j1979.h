#pragma once
// Service and response identifiers of SAE J1979 (OBD services $01-$0A), and
// the ISO 14229 ones with which the connect recognises OBD on UDS. An ECU
// answers a service with the service plus 0x40, or refuses it with 0x7F,
// the service and a negative response code.
#include <cstdint>

namespace vq::j1979 {

inline constexpr std::uint8_t CURRENT_DATA = 0x01;           // $01 current powertrain data
inline constexpr std::uint8_t FREEZE_FRAME_DATA = 0x02;      // $02
inline constexpr std::uint8_t CONFIRMED_DTCS = 0x03;         // $03 emission-related DTCs
inline constexpr std::uint8_t CLEAR_DTCS = 0x04;             // $04 clear emission-related data
inline constexpr std::uint8_t OXYGEN_SENSOR_RESULTS = 0x05;  // $05
inline constexpr std::uint8_t MONITORING_RESULTS = 0x06;     // $06 on-board monitoring results
inline constexpr std::uint8_t PENDING_DTCS = 0x07;           // $07 current or last drive cycle
inline constexpr std::uint8_t ON_BOARD_CONTROL = 0x08;       // $08
inline constexpr std::uint8_t VEHICLE_INFORMATION = 0x09;    // $09
inline constexpr std::uint8_t PERMANENT_DTCS = 0x0A;         // $0A

// A positive response is the request's service plus this offset.
inline constexpr std::uint8_t POSITIVE_RESPONSE_OFFSET = 0x40;

constexpr std::uint8_t positive_response(std::uint8_t service) {
    return std::uint8_t(service + POSITIVE_RESPONSE_OFFSET);
}

inline constexpr std::uint8_t CURRENT_DATA_RESPONSE = positive_response(CURRENT_DATA);  // 0x41
inline constexpr std::uint8_t CONFIRMED_DTCS_RESPONSE = positive_response(CONFIRMED_DTCS);
inline constexpr std::uint8_t CLEAR_DTCS_RESPONSE = positive_response(CLEAR_DTCS);
inline constexpr std::uint8_t PENDING_DTCS_RESPONSE = positive_response(PENDING_DTCS);
inline constexpr std::uint8_t VEHICLE_INFORMATION_RESPONSE =
    positive_response(VEHICLE_INFORMATION);  // 0x49
inline constexpr std::uint8_t PERMANENT_DTCS_RESPONSE = positive_response(PERMANENT_DTCS);

// 0x7F <service> <code>: the ECU refuses the request.
inline constexpr std::uint8_t NEGATIVE_RESPONSE = 0x7F;
// Negative response code "request correctly received, response pending":
// the ECU is busy and its answer follows; no refusal.
inline constexpr std::uint8_t NRC_RESPONSE_PENDING = 0x78;

inline constexpr std::uint8_t PID_SUPPORTED_01_20 = 0x00;  // $01 PID 00
inline constexpr std::uint8_t PID_MONITOR_STATUS = 0x01;   // $01 PID 01
inline constexpr std::uint8_t PID_MODULE_VOLTAGE = 0x42;   // $01 PID 42
inline constexpr std::uint8_t INFOTYPE_VIN = 0x02;         // $09 InfoType 02

// ISO 14229 ReadDataByIdentifier and the identifiers J1979-2 reads with it.
inline constexpr std::uint8_t UDS_READ_DATA_BY_IDENTIFIER = 0x22;
inline constexpr std::uint8_t UDS_READ_DATA_BY_IDENTIFIER_RESPONSE =
    positive_response(UDS_READ_DATA_BY_IDENTIFIER);      // 0x62
inline constexpr std::uint8_t UDS_DID_HIGH = 0xF8;       // F8xx: the OBD identifiers
inline constexpr std::uint8_t UDS_DID_VIN = 0x02;        // F802 the VIN
inline constexpr std::uint8_t UDS_DID_SUPPORTED = 0x10;  // F810 supported OBD identifiers
inline constexpr std::uint8_t UDS_DID_ECU_NAME = 0x0A;   // F80A the ECU's name

// ISO 14229 ReadDTCInformation with the WWH-OBD sub-functions J1979-2 asks,
// for the emission-related functional group, and ClearDiagnosticInformation.
inline constexpr std::uint8_t UDS_READ_DTC_INFORMATION = 0x19;
inline constexpr std::uint8_t UDS_READ_DTC_INFORMATION_RESPONSE =
    positive_response(UDS_READ_DTC_INFORMATION);                // 0x59
inline constexpr std::uint8_t UDS_DTCS_BY_MASK_RECORD = 0x42;   // WWH-OBD DTCs by status mask
inline constexpr std::uint8_t UDS_DTCS_PERMANENT = 0x55;        // WWH-OBD permanent DTCs
inline constexpr std::uint8_t UDS_EMISSIONS_GROUP = 0x33;       // functional group identifier
// The freeze frame: which DTC snapshots an ECU holds, and one snapshot's
// data by DTC; record 00 is the one kept for legislated OBD data.
inline constexpr std::uint8_t UDS_DTC_SNAPSHOT_IDENTIFICATION = 0x03;
inline constexpr std::uint8_t UDS_DTC_SNAPSHOT_BY_DTC = 0x04;
inline constexpr std::uint8_t UDS_OBD_SNAPSHOT_RECORD = 0x00;
inline constexpr std::uint8_t UDS_CLEAR_DIAGNOSTIC_INFORMATION = 0x14;
inline constexpr std::uint8_t UDS_CLEAR_DIAGNOSTIC_INFORMATION_RESPONSE =
    positive_response(UDS_CLEAR_DIAGNOSTIC_INFORMATION);        // 0x54
// Status bits of a DTC record.
inline constexpr std::uint8_t UDS_DTC_STATUS_PENDING = 0x04;
inline constexpr std::uint8_t UDS_DTC_STATUS_CONFIRMED = 0x08;
// Negative response code "conditions not correct" (a refused clear).
inline constexpr std::uint8_t NRC_CONDITIONS_NOT_CORRECT = 0x22;

}  // namespace vq::j1979
