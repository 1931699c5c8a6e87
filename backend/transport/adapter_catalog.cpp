/*
 * Looks up rows of the constant catalog tables and turns them into JSON. The lookups scan from the
 * top; an unknown adapter or transport id gives the first row, so moving that row changes the
 * default, while an unknown protocol id gives a null pointer that callers have to test.
 */
#include "transport/adapter_catalog.h"

namespace vq {

const AdapterDescriptor& adapter_by_id(std::string_view id) {
    for (const auto& adapter : ADAPTERS)
        if (adapter.id == id) return adapter;
    return ADAPTERS[0];
}

const TransportDescriptor& transport_by_id(std::string_view id) {
    for (const auto& transport : TRANSPORTS)
        if (transport.id == id) return transport;
    return TRANSPORTS[0];
}

const ProtocolDescriptor* find_protocol(std::string_view id) {
    for (const auto& protocol : PROTOCOLS)
        if (protocol.id == id) return &protocol;
    return nullptr;
}

Json to_json(const AdapterDescriptor& adapter) {
    return {{"id", adapter.id},
            {"name", adapter.name},
            {"status", adapter.status},
            {"note", adapter.note}};
}

Json to_json(const TransportDescriptor& transport) {
    return {{"id", transport.id}, {"name", transport.name}};
}

Json to_json(const ProtocolDescriptor& protocol) {
    return {{"id", protocol.id}, {"name", protocol.name}, {"elm", protocol.elm}};
}

namespace {
// The row type picks the to_json overload, so one template serves all three tables.
template <class Table>
Json array_of(const Table& table) {
    // Made an array from the start, so even a table without rows would answer as a list.
    Json array = Json::array();
    for (const auto& row : table) array.push_back(to_json(row));
    return array;
}
}  // namespace

Json adapters_answer() {
    return {{"adapter", to_json(ADAPTERS[0])},
            {"adapters", array_of(ADAPTERS)},
            {"transports", array_of(TRANSPORTS)},
            {"protocols", array_of(PROTOCOLS)}};
}

}  // namespace vq
