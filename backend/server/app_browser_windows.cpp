#include <windows.h>
#include <shellapi.h>

#include <array>
#include <filesystem>

#include "base/windows_text.h"
#include "server/app_browser.h"

namespace vq {
namespace {

// Where Edge lives on every Windows 10 and 11, under the two program folders.
constexpr std::array<const wchar_t*, 2> PROGRAM_FOLDER_VARIABLES = {L"ProgramFiles(x86)",
                                                                    L"ProgramFiles"};
constexpr const wchar_t* EDGE_BELOW = L"\\Microsoft\\Edge\\Application\\msedge.exe";

std::optional<std::wstring> installed_edge() {
    for (const wchar_t* variable : PROGRAM_FOLDER_VARIABLES) {
        std::array<wchar_t, MAX_PATH> folder{};
        const DWORD length = GetEnvironmentVariableW(variable, folder.data(), DWORD(folder.size()));
        if (length == 0 || length >= folder.size()) continue;
        std::wstring candidate = std::wstring(folder.data(), length) + EDGE_BELOW;
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
    }
    return std::nullopt;
}

// The program with one argument; the URL holds no quote or space, so quoting
// the program's path is all the command line needs.
Status start_program(const std::wstring& program, const std::wstring& argument) {
    std::wstring command_line = L"\"" + program + L"\" " + argument;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return fail(FailureKind::system, "cannot start " + windows::to_utf8(program) + ": " +
                                             windows::error_text(GetLastError()));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace

Status open_app_browser(const std::string& url, const std::optional<std::string>& browser) {
    const std::wstring app_argument = L"--app=" + windows::to_wide(url);
    if (browser) return start_program(windows::to_wide(*browser), app_argument);
    if (auto edge = installed_edge(); edge && start_program(*edge, app_argument)) return {};
    // No Edge: the default browser, in an ordinary window.
    const auto opened = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", windows::to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (opened <= 32)
        return fail(FailureKind::system, "cannot open the page in a browser: error " +
                                             std::to_string(opened));
    return {};
}

}  // namespace vq
