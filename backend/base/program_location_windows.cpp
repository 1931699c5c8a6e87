#include "base/program_location.h"

#include <windows.h>

#include <string>

namespace vq {

std::optional<std::filesystem::path> program_folder() {
    // Long paths need more than MAX_PATH; the name is cut short, not
    // failed, when the buffer is too small, so grow it until it fits.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length == 0) return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        if (name.size() >= 32768) return std::nullopt;
        name.resize(name.size() * 2);
    }
}

}  // namespace vq
