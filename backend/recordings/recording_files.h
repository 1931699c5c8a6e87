#pragma once
// Recording CSV files in the user's Downloads folder: saved as the page
// wrote them, listed, and read back for plotting. The CSV text is never
// parsed here; only file names are checked, so that no name can reach a
// file outside the folder.
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "recordings/home_folder.h"

namespace vq {

// The longest recording read back: an hour of the Live Graph polling as fast
// as an adapter answers is a few megabytes, so this is many hours of it.
inline constexpr std::size_t RECORDING_READ_LIMIT = 32 * 1024 * 1024;

// Writes `contents` as the last path component of `filename` (which must end
// in ".csv", any case, and be a name every system keeps as it is:
// portable_name.h) and answers the full path of the file. An existing
// file of that name is replaced as a whole or, on failure, left unchanged.
// Fails with "Invalid CSV filename", "Could not open Downloads: <error>" or
// "Could not save CSV: <error>".
[[nodiscard]] Result<std::string> save_recording_csv(std::string_view filename,
                                                     std::string_view contents,
                                                     const HomeLookup& home);

// {"recordings":[{"modified":ms,"name":text,"size":bytes}...]}, newest first;
// equal times keep the folder's own order. Fails with "Could not open
// recordings folder: <error>", "Could not list recordings: <error>" or
// "Could not read recording entry: <error>".
[[nodiscard]] Result<Json> list_recordings(const HomeLookup& home);

// The text of a recording named like obd-live-data-*.csv. Fails with
// "Invalid recording filename" or "Could not read recording: <error>" (also
// for text that is not UTF-8, a file of more than RECORDING_READ_LIMIT
// bytes and a file with more than one name). A missing file fails as not found, a name
// that cannot be a readable recording as a bad request; the folder and the
// disk failing, here and in the other two commands, fail as storage.
[[nodiscard]] Result<std::string> read_recording_csv(std::string_view filename,
                                                     const HomeLookup& home);

}  // namespace vq
