/*
 * Settles a requested name to its last component, then saves, lists or reads CSV files in the one
 * folder that recordings_folder answers. A name that fails its check is refused before the home
 * directory is looked up or the disk is touched. Saving and listing create the folder when it is
 * missing, while reading leaves the disk as it is. Saving accepts any portable ".csv" name, so it
 * takes names that the other two commands leave out.
 */
#include "recordings/recording_files.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "recordings/file_access.h"
#include "recordings/portable_name.h"

namespace vq {

namespace {

constexpr std::string_view RECORDING_PREFIX = "obd-live-data-";

// The final name after the last "\" or "/". Drive letters and folders are
// dropped, and names that would address the folder itself or its parent
// ("", ".", "..") are refused, as are names that are not portable.
std::optional<std::string_view> last_component(std::string_view filename) {
    // Both separators count on every system: "C:\x\a.csv" is cut at index 4 and gives "a.csv", and
    // "a.csv/" gives an empty name, which is refused below.
    const auto cut = filename.find_last_of("\\/");
    const auto name = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || !is_portable_file_name(name))
        return std::nullopt;
    return name;
}

bool has_csv_extension(std::string_view name) {
    // The length is tested first because size() - 4 would wrap around for a shorter name and
    // substr would throw.
    return name.size() >= 4 && text::iequals(name.substr(name.size() - 4), ".csv");
}

bool is_recording_name(std::string_view name) {
    // The prefix must match in case but the extension need not: "obd-live-data-2.CSV" passes and
    // "OBD-LIVE-DATA-2.csv" does not.
    return name.starts_with(RECORDING_PREFIX) && has_csv_extension(name);
}

// The folder and any missing parents; an existing folder is fine.
Status create_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // The overload with an error code reports a failure as a value, where the plain one would
    // throw.
    std::filesystem::create_directories(folder, error);
    if (error) return fail(FailureKind::storage, error.message());
    return {};
}

Json entry_json(const FolderEntry& entry) {
    // A folder may hold names that are not UTF-8, which JSON text cannot carry. A repaired name
    // differs from the one on disk.
    return Json{
        {"name", utf8::repair(entry.name)}, {"size", entry.size}, {"modified", entry.modified_ms}};
}

}  // namespace

Result<std::string> save_recording_csv(std::string_view filename, std::string_view contents,
                                       const HomeLookup& home) {
    const auto name = last_component(filename);
    // The recording prefix is not asked for, so "notes.CSV" is saved although it is neither listed
    // nor readable by the read command.
    if (!name || !has_csv_extension(*name))
        return fail(FailureKind::bad_request, "Invalid CSV filename");
    auto folder = recordings_folder(home);
    if (!folder) return std::unexpected(folder.error());
    if (auto created = create_folder(*folder); !created)
        return fail(created.error().prefixed("Could not open Downloads: "));
    auto saved = replace_file_durably(*folder, *name, contents);
    if (!saved) return fail(FailureKind::storage, "Could not save CSV: " + saved.error().text);
    return utf8::repair((*folder / *name).string());
}

Result<Json> list_recordings(const HomeLookup& home) {
    auto folder = recordings_folder(home);
    if (!folder) return std::unexpected(folder.error());
    if (auto created = create_folder(*folder); !created)
        return fail(created.error().prefixed("Could not open recordings folder: "));
    auto entries = list_folder(*folder, is_recording_name);
    if (!entries) {
        const bool opening = entries.error().step == FolderError::Step::open;
        return fail(FailureKind::storage,
                    (opening ? "Could not list recordings: " : "Could not read recording entry: ") +
                        entries.error().reason);
    }
    // Sorting has to be stable because equal times must stay in the order list_folder gave them.
    std::stable_sort(entries->begin(), entries->end(),
                     [](const auto& a, const auto& b) { return a.modified_ms > b.modified_ms; });
    Json recordings = Json::array();
    for (const auto& entry : *entries) recordings.push_back(entry_json(entry));
    return Json{{"recordings", std::move(recordings)}};
}

Result<std::string> read_recording_csv(std::string_view filename, const HomeLookup& home) {
    const auto name = last_component(filename);
    if (!name || !is_recording_name(*name))
        return fail(FailureKind::bad_request, "Invalid recording filename");
    auto folder = recordings_folder(home);
    if (!folder) return std::unexpected(folder.error());
    auto contents = read_regular_file(*folder / *name, RECORDING_READ_LIMIT);
    if (!contents) return fail(contents.error().prefixed("Could not read recording: "));
    // The bytes are checked and refused if invalid, not repaired, so whatever is answered equals
    // the file's content.
    if (!utf8::is_valid(*contents))
        return fail(FailureKind::bad_request,
                    "Could not read recording: the file is not valid UTF-8 text");
    return contents;
}

}  // namespace vq
