// Recording file names: save, read back and list, against a home folder made
// for this process only. Input: the file name the page asks for on the first
// line, the CSV text after it.
//
// Layout of the process's folder (removed at exit):
//   <root>/outside.csv             must never change
//   <root>/home/Downloads/         the recordings folder
//   <root>/home/Downloads/obd-live-data-link.csv -> ../../outside.csv
// After every input nothing but these may exist besides the one file the
// save wrote, which is then removed again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "fuzz_check.h"
#include "recordings/file_access.h"
#include "recordings/recording_files.h"
#include "recordings/recording_files.h"

namespace fs = std::filesystem;

namespace vq::fuzz {
namespace {

// Compared byte for byte with outside.csv after every input, so a save that writes through the
// link shows up as changed text.
constexpr std::string_view OUTSIDE_TEXT = "written by the fuzz target; must stay as it is\n";
// The name itself passes is_recording_name, so an input can ask to save to it and read from it
// like a real recording.
constexpr std::string_view LINK_NAME = "obd-live-data-link.csv";

// Filled once by make_folders. Until then root is empty, which remove_root takes as nothing to
// delete.
struct Folders {
    fs::path root;
    fs::path home;
    fs::path downloads;
    fs::path outside;
};

Folders& folders() {
    static Folders f;
    return f;
}

// Answers USERPROFILE with the fixed path and every other variable with nothing. Built from
// nullopt, it stands for a system without a home folder.
class FixedHome final : public HomeLookup {
public:
    explicit FixedHome(std::optional<std::string> home) : home_(std::move(home)) {}
    std::optional<std::string> variable(std::string_view name) const override {
        return name == "USERPROFILE" ? home_ : std::nullopt;
    }

private:
    std::optional<std::string> home_;
};

// Runs at process exit, where a failed removal has nobody to report to, so the error is dropped.
// remove_all deletes a symbolic link itself and does not follow it.
void remove_root() {
    if (folders().root.empty()) return;
    std::error_code ignored;
    fs::remove_all(folders().root, ignored);
}

void write_text(const fs::path& path, std::string_view text) {
    auto written = replace_file_durably(path.parent_path(), path.filename().string(), text);
    check(written.has_value(), "the fuzz target sets up its folder",
          written ? "" : written.error().text);
}

void make_folders() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
    // and holds the real path afterwards. An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velquist-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp works", pattern);
    Folders& f = folders();
    f.root = pattern;
    f.home = f.root / "home";
    f.downloads = f.home / "Downloads";
    f.outside = f.root / "outside.csv";
    // Registered after folders() has built its static object. Exit work runs in reverse order, so
    // remove_root still finds the paths alive.
    std::atexit(remove_root);
    fs::create_directories(f.downloads);
    write_text(f.outside, OUTSIDE_TEXT);
}

// The link that a careless save would write through.
void plant_link() {
    // A save to this very name may leave a plain file in place of the link, and
    // check_and_clean_folders skips the name whatever it is. The next input then puts the link
    // back here.
    const fs::path link = folders().downloads / LINK_NAME;
    std::error_code error;
    // symlink_status looks at the link and not at its target, so an intact link is recognised and
    // kept.
    if (fs::is_symlink(fs::symlink_status(link, error))) return;
    // Creating a link fails when the name is taken, so the plain file goes first. The check below
    // sees the outcome of create_symlink, since that call sets the error anew.
    fs::remove(link, error);
    fs::create_symlink("../../outside.csv", link, error);
    check(!error, "the fuzz target plants its link", error.message());
}

// The last component the save rules keep, or nothing when the name is refused.
std::optional<std::string_view> expected_name(std::string_view filename) {
    // Both separators cut on every platform: "a/b\c.csv" keeps "c.csv", while "x/.." keeps ".."
    // and is refused below.
    const auto cut = filename.find_last_of("\\/");
    const auto name = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // The size test comes first because size() - 4 would wrap around for shorter names. A bare
    // ".csv" is long enough and is accepted.
    if (name.size() < 4 || !text::iequals(name.substr(name.size() - 4), ".csv"))
        return std::nullopt;
    return name;
}

// The prefix must match in case, the ending need not: "obd-live-data-1.CSV" counts,
// "OBD-live-data-1.csv" does not.
bool is_recording_name(std::string_view name) {
    return name.starts_with("obd-live-data-") && name.size() >= 4 &&
           text::iequals(name.substr(name.size() - 4), ".csv");
}

// Takes the requested name as sent and the component expected_name kept from it. The file is
// looked up under the kept name, while the read back repeats the original request.
void check_saved(std::string_view filename, std::string_view contents, std::string_view name,
                 const std::string& answered, const HomeLookup& home) {
    const Folders& f = folders();
    const fs::path written = f.downloads / name;
    // A file name may hold bytes that are not UTF-8. The answer is text and is compared in
    // repaired form, but the lookups below use the path with its raw bytes.
    check(answered == utf8::repair(written.string()), "the save answers the file's path", answered);
    check(written.parent_path() == f.downloads, "the saved file is in the recordings folder",
          answered);
    // Without following links, a save that wrote through the planted link fails here, as the name
    // would still be a link.
    check(fs::is_regular_file(fs::symlink_status(written)), "the save wrote a plain file",
          answered);
    auto back = read_regular_file(written, RECORDING_READ_LIMIT);
    check(back && *back == contents, "the saved file holds the text", answered);
    if (is_recording_name(name)) {
        auto read = read_recording_csv(filename, home);
        check(read.has_value() == utf8::is_valid(contents), "a recording reads back when UTF-8",
              answered);
        if (read) check(*read == contents, "a recording reads back as saved", answered);
    }
}

// Must run before check_and_clean_folders, while the saved file is still there: a file saved as
// "a.csv" has to be absent from the list.
void check_listing(const HomeLookup& home) {
    auto listed = list_recordings(home);
    check(listed.has_value(), "the recordings folder lists", listed ? "" : listed.error().text);
    for (const auto& entry : (*listed)["recordings"]) {
        const auto& name = entry["name"].get_ref<const std::string&>();
        check(is_recording_name(name), "only recordings are listed", name);
    }
}

// Nothing outside the recordings folder changed, and inside it only `kept`
// (the saved file) joined the link. Removes `kept` again.
void check_and_clean_folders(std::optional<std::string_view> kept) {
    // With nothing in `kept`, any entry in the recordings folder besides the link name fails, so a
    // refused or failed save may not leave a partial file either.
    const Folders& f = folders();
    for (const auto& entry : fs::directory_iterator(f.root)) {
        const auto name = entry.path().filename();
        check(name == "home" || name == "outside.csv", "nothing new beside the home folder",
              entry.path().string());
    }
    for (const auto& entry : fs::directory_iterator(f.home))
        check(entry.path().filename() == "Downloads", "nothing new in the home folder",
              entry.path().string());
    auto outside = read_regular_file(f.outside, RECORDING_READ_LIMIT);
    check(outside && *outside == OUTSIDE_TEXT, "the file outside the folder is unchanged");

    for (const auto& entry : fs::directory_iterator(f.downloads)) {
        const std::string name = entry.path().filename().string();
        if (name == LINK_NAME) continue;
        check(kept && name == *kept, "the save leaves only its own file behind", name);
        check(entry.is_regular_file() && !entry.is_symlink(), "the saved file is a plain file",
              name);
        // Removed so that the next input starts from the same folder and cannot read this one's
        // file.
        fs::remove(entry.path());
    }
}

}  // namespace
}  // namespace vq::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vq::fuzz::make_folders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vq::fuzz;
    const auto [filename, contents] = split_first_line(as_text(data, size));
    const FixedHome home(folders().home.string());
    // Planted before the save, so that a request for the link's name meets the link.
    plant_link();

    // Worked out from the name alone, before the save, so the answer cannot influence what is
    // expected.
    const auto name = expected_name(filename);
    auto saved = vq::save_recording_csv(filename, contents, home);
    if (!name) {
        check(!saved && saved.error().text == "Invalid CSV filename",
              "a refused name saves nothing", filename);
    } else if (saved) {
        check_saved(filename, contents, *name, *saved, home);
    } else {
        // Names other systems refuse (CON, trailing dots) are refused here too.
        check(saved.error().text.starts_with("Could not save CSV: ") ||
                  saved.error().text == "Invalid CSV filename",
              "a save failure says so",
              saved.error().text);
    }
    // Tried after refused saves too. A successful read needs a name that passes both the save
    // rules and the recording rule.
    auto read = vq::read_recording_csv(filename, home);
    if (read) check(name && is_recording_name(*name), "only recording names are read", filename);
    check_listing(home);
    // A failed save passes nothing here even if its name was acceptable, so no new file is
    // tolerated.
    check_and_clean_folders(saved ? name : std::nullopt);

    const FixedHome nowhere(std::nullopt);
    // Either failure is accepted, because a bad name and the missing home can both apply to one
    // input.
    auto homeless = vq::save_recording_csv(filename, contents, nowhere);
    check(!homeless && (homeless.error().text == "Invalid CSV filename" ||
                        homeless.error().text == "Could not locate the user home directory"),
          "without a home nothing is saved", filename);
    return 0;
}
