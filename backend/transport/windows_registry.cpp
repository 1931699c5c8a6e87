/*
 * Reads the Windows registry through the RegistryKey interface. A caller opens a first key below
 * HKEY_LOCAL_MACHINE and goes on from there to subkeys, names and text values; each opened key is
 * an object of its own that closes its handle when destroyed. Text crosses the interface as UTF-8
 * and is converted to and from the wide strings of the system calls. Failures carry the system's
 * error text.
 */
#include "transport/windows_registry.h"

#include <windows.h>

#include "base/windows_text.h"

namespace vq {

namespace {

using windows::error_text;

class WindowsRegistryKey final : public RegistryKey {
public:
    explicit WindowsRegistryKey(HKEY key) : key_(key) {}
    ~WindowsRegistryKey() override { ::RegCloseKey(key_); }
    WindowsRegistryKey(const WindowsRegistryKey&) = delete;
    WindowsRegistryKey& operator=(const WindowsRegistryKey&) = delete;

    Result<std::vector<std::string>> subkey_names() const override {
        DWORD count = 0, longest = 0;
        LSTATUS status = ::RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &count, &longest,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) return fail(FailureKind::device, error_text(DWORD(status)));
        std::vector<std::string> names;
        // The reported longest length leaves out the terminating zero, which RegEnumKeyExW needs
        // room for.
        std::wstring name(std::size_t(longest) + 1, L'\0');
        for (DWORD index = 0;; ++index) {
            // Goes in as the room in the buffer and comes back as the name's length without the
            // zero, so it must be set again for each name.
            DWORD length = DWORD(name.size());
            status = ::RegEnumKeyExW(key_, index, name.data(), &length, nullptr, nullptr, nullptr,
                                     nullptr);
            if (status == ERROR_NO_MORE_ITEMS) return names;
            if (status != ERROR_SUCCESS)
                return fail(FailureKind::device, error_text(DWORD(status)));
            names.push_back(windows::to_utf8(std::wstring_view(name.data(), length)));
        }
    }

    Result<std::unique_ptr<RegistryKey>> open_subkey(std::string_view name) const override {
        return open_below(key_, name);
    }

    // Asks for type and size first, then reads into a buffer of that size. References to
    // environment variables in a REG_EXPAND_SZ value are returned unexpanded.
    Result<std::string> string_value(std::string_view name) const override {
        const std::wstring value_name = windows::to_wide(name);
        DWORD type = 0, size = 0;
        LSTATUS status =
            ::RegQueryValueExW(key_, value_name.c_str(), nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) return fail(FailureKind::device, error_text(DWORD(status)));
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return fail(FailureKind::device, "not a text value");
        // Sizes are in bytes, and one spare character is added. "COM3" stored with its zero takes
        // 10 bytes: the buffer gets 6 characters, the read reports 10 bytes, and cutting to 5 and
        // dropping the zero leaves 4.
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        size = DWORD(value.size() * sizeof(wchar_t));
        status = ::RegQueryValueExW(key_, value_name.c_str(), nullptr, &type,
                                    reinterpret_cast<BYTE*>(value.data()), &size);
        if (status != ERROR_SUCCESS) return fail(FailureKind::device, error_text(DWORD(status)));
        // A stored text may or may not end with its zero.
        value.resize(size / sizeof(wchar_t));
        while (!value.empty() && value.back() == L'\0') value.pop_back();
        return windows::to_utf8(value);
    }

    // Static so that it also serves open_local_machine_key, which has no key object yet. Only the
    // newly opened handle gets an owner; the parent stays with the caller.
    static Result<std::unique_ptr<RegistryKey>> open_below(HKEY parent, std::string_view path) {
        HKEY key = nullptr;
        const LSTATUS status =
            ::RegOpenKeyExW(parent, windows::to_wide(path).c_str(), 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS) return fail(FailureKind::device, error_text(DWORD(status)));
        return std::unique_ptr<RegistryKey>(std::make_unique<WindowsRegistryKey>(key));
    }

private:
    HKEY key_;
};

}  // namespace

Result<std::unique_ptr<RegistryKey>> open_local_machine_key(std::string_view path) {
    return WindowsRegistryKey::open_below(HKEY_LOCAL_MACHINE, path);
}

}  // namespace vq
