#pragma once
// Which /api/ requests use the backend state, and so its lock. Most of the
// page's calls read the open session; the catalog, the serial-port list and
// the paths that answer "Not found" use nothing of it and never wait behind
// a vehicle request or a connect.
#include <string_view>

namespace vq {

enum class StateUse {
    none,     // runs without the state lock
    shared,   // reads or changes the state under its lock
    connect,  // GET /api/session: under the lock, one at a time
};

// `get`: api_get, else api_post; `path` as the bridge receives it.
StateUse state_use(bool get, std::string_view path);

}  // namespace vq
