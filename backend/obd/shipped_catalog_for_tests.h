#pragma once
// Tests only: the OBD services against a catalog of the tests' own (the
// shipped document, no files).
#include <string>
#include <variant>

#include "obd/catalog_snapshot.h"
#include "obd/pid_catalog.h"
#include "session/pid_row.h"

namespace vq::testing {

inline const CatalogSnapshot& shipped_catalog() {
    static PidCatalog catalog({}, std::string(built_in_catalog_text()));
    static const auto snapshot = catalog.snapshot();
    return *snapshot;
}

// A placeholder, or a row whose answer gave nothing to show.
inline bool no_value(const PidRow& row) { return std::holds_alternative<std::monostate>(row.value); }

}  // namespace vq::testing
