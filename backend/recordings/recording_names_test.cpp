// Which names a recording may have, on every system alike: the same table
// runs in the Linux build and, under Wine, in the Windows build.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

#include "recordings/recording_files.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

std::string outcome(const Result<std::string>& result) {
    return result ? *result : "error: " + result.error().text;
}

// Gives the commands a home directory of the test's choosing, so the machine's real Downloads
// folder stays out of the test.
class FakeEnvironment final : public HomeLookup {
public:
    std::map<std::string, std::string, std::less<>> variables;
    std::optional<std::string> variable(std::string_view name) const override {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    }
};

// Both variables are set, with HOME pointing at a different folder below home_, so that using the
// wrong one would show in the final checks.
class RecordingNames : public ::testing::Test {
protected:
    void SetUp() override {
        // A random number makes the name unique here because mkdtemp is a POSIX call and this
        // table also runs on Windows.
        home_ = fs::temp_directory_path() /
                ("vq-recording-names-" + std::to_string(std::random_device{}()));
        fs::create_directories(home_);
        env_.variables["USERPROFILE"] = home_.string();
        // A save that used this value would create "not-this-one" beside Downloads, and the count
        // of entries in home_ would no longer be 1.
        env_.variables["HOME"] = (home_ / "not-this-one").string();
    }
    void TearDown() override { fs::remove_all(home_); }

    fs::path downloads() const { return home_ / "Downloads"; }
    std::set<std::string> folder_contents() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(downloads()))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path home_;
    FakeEnvironment env_;
};

TEST_F(RecordingNames, OnlyTheLastNameComponentIsUsedAndChecked) {
    // Each row is saved and then read back under the same filename. All rows share one folder, so
    // the saved names must differ for the final listing to hold. A row can be saved and still not
    // be readable, as "notes.CSV" is, because reading also asks for the recording prefix. The row
    // with an embedded NUL gives its length, 24, since a string built from the bare literal would
    // end at "obd-live-data-7.txt" and the test would miss the ".csv" behind the NUL.
    struct Case {
        std::string filename;
        std::string saved_as;  // empty: the save is refused
        bool readable;
    } cases[] = {
        {"obd-live-data-2026-03-01T14-05-09-123Z.csv", "obd-live-data-2026-03-01T14-05-09-123Z.csv",
         true},
        {"..\\..\\Windows\\obd-live-data-x.csv", "obd-live-data-x.csv", true},
        {"../../obd-live-data-y.csv", "obd-live-data-y.csv", true},
        {"C:\\x\\obd-live-data-1.csv", "obd-live-data-1.csv", true},
        {"/etc/obd-live-data-2.CSV", "obd-live-data-2.CSV", true},
        {"obd-live-data-.csv", "obd-live-data-.csv", true},
        {"notes.CSV", "notes.CSV", false},
        {"OBD-LIVE-DATA-10.csv", "OBD-LIVE-DATA-10.csv", false},
        {"console.csv", "console.csv", false},
        {"com10.csv", "com10.csv", false},
        {"obd-live-data-", "", false},
        {"obd-live-data-3.csv.txt", "", false},
        {"obd-live-data-4.csv ", "", false},
        {"", "", false},
        {".", "", false},
        {"..", "", false},
        {"x.csv/.", "", false},
        {"obd-live-data-5.csv\\..", "", false},
        {"/", "", false},
        {"C:\\", "", false},
        {"obd-live-data-6.csv/", "", false},
        {std::string("obd-live-data-7.txt\0.csv", 24), "", false},
        // Names Windows refuses or reads as something else: devices whatever
        // their ending, a stream after a colon, its refused characters and a
        // trailing dot or space (dropped by Windows).
        {"CON.csv", "", false},
        {"aux.csv", "", false},
        {"Nul.tar.csv", "", false},
        {"COM7.csv", "", false},
        {"lpt1 .csv", "", false},
        {"com\u00b9.csv", "", false},
        {"obd-live-data-8.csv.", "", false},
        {"obd-live-data-9.csv. ", "", false},
        {"obd-live-data:stream.csv", "", false},
        {"obd-live-data-<1>.csv", "", false},
        {"obd-live-data-?.csv", "", false},
        {"obd-live-data-\x01.csv", "", false},
        // Names that read as something else on screen.
        {"obd-live-data-\xE2\x80\xAEgnp.exe.csv", "", false},  // shows as "...exe.png"
        {"obd-live-data-\xE2\x81\xA6x.csv", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("filename: " + c.filename);
        // The filename is part of the contents, so each row writes a different text and a read
        // that opened another row's file would be noticed.
        const std::string contents = "timestamp,elapsed_seconds\n# " + c.filename + "\n";
        auto saved = save_recording_csv(c.filename, contents, env_);
        // A refusal must have the same text whatever rule the name breaks, so one expected message
        // serves all refused rows.
        if (c.saved_as.empty()) {
            EXPECT_EQ(outcome(saved), "error: Invalid CSV filename");
        } else {
            EXPECT_EQ(outcome(saved), (downloads() / c.saved_as).string());
        }
        // The read gets the original filename, folders included, which shows that it cuts the name
        // down just as the save did. Refused names are tried as well and must fail on the name,
        // not as missing files.
        auto read = read_recording_csv(c.filename, env_);
        if (c.readable)
            EXPECT_EQ(outcome(read), contents);
        else
            EXPECT_EQ(outcome(read), "error: Invalid recording filename");
    }
    // Nothing was written anywhere else, and no temporary file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(home_), fs::directory_iterator()), 1);
    // These are the ten rows with a saved_as, under exactly the case they were given in.
    EXPECT_EQ(folder_contents(),
              (std::set<std::string>{"obd-live-data-2026-03-01T14-05-09-123Z.csv",
                                     "obd-live-data-x.csv", "obd-live-data-y.csv",
                                     "obd-live-data-1.csv", "obd-live-data-2.CSV",
                                     "obd-live-data-.csv", "notes.CSV", "OBD-LIVE-DATA-10.csv",
                                     "console.csv", "com10.csv"}));
}

}  // namespace
}  // namespace vq
