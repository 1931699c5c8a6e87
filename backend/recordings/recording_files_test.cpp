/*
 * Runs the save, list and read commands against a real temporary home directory on a POSIX system.
 * Each test plants files, links or folders below Downloads, mostly with direct file system calls
 * so that states the save command refuses can be set up too, then compares the answer or the
 * failure text as one string. The home directory reaches the commands through FakeEnvironment, so
 * the process's own variables play no part.
 */
#include "recordings/recording_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

namespace vq {
namespace {

namespace fs = std::filesystem;

// The value, or "error: " + the failure text, so that a mismatch reads well.
std::string outcome(const Result<std::string>& result) {
    return result ? *result : "error: " + result.error().text;
}
// Compact JSON lets a whole listing be compared with a single literal.
std::string outcome(const Result<Json>& result) {
    return result ? to_compact_text(*result) : "error: " + result.error().text;
}

// Holds the variables a test sets. A missing variable answers nullopt and an empty one answers an
// empty string, so tests can tell the two apart.
class FakeEnvironment final : public HomeLookup {
public:
    // The transparent comparator std::less<> lets find take a string_view without building a
    // string first.
    std::map<std::string, std::string, std::less<>> variables;

    std::optional<std::string> variable(std::string_view name) const override {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    }
};

// Every test gets a fresh, empty home directory.
class RecordingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vq-recordings-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs a mutable buffer, and
        // home_ can be set from that buffer only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        env_.variables["USERPROFILE"] = home_.string();
    }
    // remove_all deletes a symbolic link itself and not its target, so links planted by a test do
    // not lead the clean-up outside home_.
    void TearDown() override { fs::remove_all(home_); }

    fs::path downloads() const { return home_ / "Downloads"; }

    // Writes past the save command, so a test can plant names and bytes of its own choosing.
    // Binary mode keeps line endings as given.
    void write_file(const std::string& name, std::string_view bytes) {
        fs::create_directories(downloads());
        std::ofstream(downloads() / name, std::ios::binary) << bytes;
    }

    // Sets the last-write time to `ms` milliseconds since 1970 (may be negative).
    void set_modified(const std::string& name, long long ms) {
        long long seconds = ms / 1000, rest = ms % 1000;
        // The nanosecond field may not be negative, so a negative remainder borrows a second:
        // -5500 ms splits into -5 s and -500 ms, which becomes -6 s and 500 ms.
        if (rest < 0) --seconds, rest += 1000;
        const timespec times[2] = {{seconds, rest * 1000000}, {seconds, rest * 1000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (downloads() / name).c_str(), times, AT_SYMLINK_NOFOLLOW),
                  0);
    }

    // A set makes the comparison independent of the order in which the folder yields its entries.
    std::set<std::string> folder_contents() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(downloads()))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path home_;
    FakeEnvironment env_;
};

TEST_F(RecordingFiles, SaveCreatesMissingFoldersAndReplacesAnExistingFileWhole) {
    env_.variables["USERPROFILE"] = (home_ / "new" / "user").string();
    const fs::path folder = home_ / "new" / "user" / "Downloads";
    // The first text is longer than the second, so a save that wrote over the old bytes without
    // shortening the file would leave a tail for the read below to show.
    ASSERT_TRUE(save_recording_csv("obd-live-data-1.csv", "a much longer first text\n", env_));
    ASSERT_TRUE(save_recording_csv("obd-live-data-1.csv", "short\n", env_));
    EXPECT_EQ(outcome(read_recording_csv("obd-live-data-1.csv", env_)), "short\n");
    // One entry means that neither save left a temporary file beside the recording.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(RecordingFiles, ASaveThatCannotReplaceLeavesNoTemporaryFileAndNoChange) {
    // A directory in the way of the name is no file to replace.
    fs::create_directories(downloads() / "obd-live-data-1.csv" / "inside");
    EXPECT_EQ(outcome(save_recording_csv("obd-live-data-1.csv", "text\n", env_)),
              "error: Could not save CSV: a file of that name exists that is not the user's own");
    // The folder's own name is the sole entry, so the refused save left no partial file, and the
    // next check shows the blocking directory still has its content.
    EXPECT_EQ(folder_contents(), std::set<std::string>{"obd-live-data-1.csv"});
    EXPECT_TRUE(fs::is_directory(downloads() / "obd-live-data-1.csv" / "inside"));
}

TEST_F(RecordingFiles, AFolderThatCannotBeCreatedFailsEachCommandWithItsOwnText) {
    // A regular file standing where the home directory should be makes any path below it fail with
    // "Not a directory", even for a user whose permissions are not checked.
    std::ofstream(home_ / "file") << "not a folder";
    env_.variables["USERPROFILE"] = (home_ / "file").string();
    EXPECT_EQ(outcome(save_recording_csv("obd-live-data-1.csv", "x", env_)),
              "error: Could not open Downloads: Not a directory");
    EXPECT_EQ(outcome(list_recordings(env_)),
              "error: Could not open recordings folder: Not a directory");
    // Reading does not create the folder, so here the same cause surfaces from opening the file
    // and carries the read command's prefix.
    EXPECT_EQ(outcome(read_recording_csv("obd-live-data-1.csv", env_)),
              "error: Could not read recording: Not a directory");
    // The folder failing is the file system's fault, whatever the command.
    EXPECT_EQ(save_recording_csv("obd-live-data-1.csv", "x", env_).error().kind,
              FailureKind::storage);
    EXPECT_EQ(list_recordings(env_).error().kind, FailureKind::storage);
    EXPECT_EQ(read_recording_csv("obd-live-data-1.csv", env_).error().kind, FailureKind::storage);
}

TEST_F(RecordingFiles, HomeIsUserprofileElseHomeElseAFailure) {
    const std::string no_home = "Could not locate the user home directory";
    // With no variables at all each command must fail before it touches the disk.
    FakeEnvironment none;
    EXPECT_EQ(outcome(save_recording_csv("obd-live-data-1.csv", "x", none)), "error: " + no_home);
    EXPECT_EQ(outcome(list_recordings(none)), "error: " + no_home);
    EXPECT_EQ(outcome(read_recording_csv("obd-live-data-1.csv", none)), "error: " + no_home);

    // An empty value would mean a folder below the working directory.
    FakeEnvironment fallback;
    // The empty USERPROFILE counts as unset, so HOME decides, and the save also has to create the
    // "posix" folder.
    fallback.variables = {{"USERPROFILE", ""}, {"HOME", (home_ / "posix").string()}};
    EXPECT_EQ(outcome(save_recording_csv("obd-live-data-1.csv", "x", fallback)),
              (home_ / "posix" / "Downloads" / "obd-live-data-1.csv").string());

    // With both set USERPROFILE wins, so the file lands in downloads() and not below "posix".
    FakeEnvironment both;
    both.variables = {{"USERPROFILE", home_.string()}, {"HOME", (home_ / "posix").string()}};
    EXPECT_EQ(outcome(save_recording_csv("obd-live-data-2.csv", "x", both)),
              (downloads() / "obd-live-data-2.csv").string());
}

TEST_F(RecordingFiles, ListingCreatesTheFolderAndAnswersAnEmptyList) {
    EXPECT_EQ(outcome(list_recordings(env_)), R"({"recordings":[]})");
    EXPECT_TRUE(fs::is_directory(downloads()));
}

// The expected order is 3000000, then the many files at 2000500 in folder order, then 1000000,
// then the file dated before 1970.
TEST_F(RecordingFiles, ListingIsNewestFirstAndKeepsFolderOrderForEqualTimes) {
    write_file("obd-live-data-a.csv", "1");
    set_modified("obd-live-data-a.csv", 1000000);
    write_file("obd-live-data-early.csv", "12");
    // A time before 1970 is listed as 0, as the last check shows, which still sorts it behind the
    // others.
    set_modified("obd-live-data-early.csv", -5500);
    // A directory with a recording's name is listed like a file. Its size depends on the file
    // system, so only its name and time are checked.
    fs::create_directory(downloads() / "obd-live-data-old.csv");
    set_modified("obd-live-data-old.csv", 3000000);
    // Enough equal times that an unstable sort would show.
    std::set<std::string> same_time;
    for (int i = 0; i < 40; ++i)
        same_time.insert("obd-live-data-same-" + std::to_string(i) + ".CSV");
    // The byte FF is not valid UTF-8 but is allowed in a Linux file name, so this entry exercises
    // the repair of names in the listing.
    same_time.insert("obd-live-data-\xFF.csv");
    for (const auto& name : same_time) {
        write_file(name, "abc");
        set_modified(name, 2000500);
    }
    // These miss the prefix, its lower case or the extension, so any of them in the listing would
    // make the size check fail.
    for (const char* ignored : {"notes.csv", "OBD-LIVE-DATA-1.csv", "obd-live-data-", "x.tmp"})
        write_file(ignored, "ignored");

    std::vector<std::string> expected_names = {"obd-live-data-old.csv"};
    {
        // The order of equal entries is up to the file system, so it is taken from readdir and not
        // written down here. This relies on two passes over an unchanged folder giving the same
        // order.
        DIR* folder = ::opendir(downloads().c_str());
        ASSERT_NE(folder, nullptr);
        while (const dirent* entry = ::readdir(folder))
            if (same_time.contains(entry->d_name)) expected_names.push_back(entry->d_name);
        ::closedir(folder);
    }
    expected_names.push_back("obd-live-data-a.csv");
    expected_names.push_back("obd-live-data-early.csv");

    auto listed = list_recordings(env_);
    ASSERT_TRUE(listed) << listed.error();
    const Json& recordings = (*listed)["recordings"];
    ASSERT_EQ(recordings.size(), expected_names.size());
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        std::string expected = expected_names[i];
        // The repair replaces the bad byte with U+FFFD, whose UTF-8 form is EF BF BD.
        if (expected == "obd-live-data-\xFF.csv") expected = "obd-live-data-\xEF\xBF\xBD.csv";
        EXPECT_EQ(recordings[i]["name"], expected) << i;
    }
    EXPECT_EQ(recordings[0]["modified"], 3000000);
    // Which of the equal files comes first varies, so the name is taken from the answer itself and
    // this check covers only the time, the size and the set of keys.
    EXPECT_EQ(recordings[1],
              (Json{{"modified", 2000500}, {"name", recordings[1]["name"]}, {"size", 3}}));
    EXPECT_EQ(recordings[recordings.size() - 2],
              (Json{{"modified", 1000000}, {"name", "obd-live-data-a.csv"}, {"size", 1}}));
    EXPECT_EQ(recordings.back(),
              (Json{{"modified", 0}, {"name", "obd-live-data-early.csv"}, {"size", 2}}));
}

TEST_F(RecordingFiles, ReadFailuresNameTheReasonAndNeverBlock) {
    // The file is saved and listed before it is removed, as when a recording disappears between
    // the listing and the read.
    ASSERT_TRUE(save_recording_csv("obd-live-data-gone.csv", "x\n", env_));
    auto listed = list_recordings(env_);
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["recordings"].size(), 1u);
    fs::remove(downloads() / "obd-live-data-gone.csv");
    // A lone E9 is "é" in Latin-1 but an unfinished sequence in UTF-8.
    write_file("obd-live-data-latin1.csv", "timestamp,caf\xE9\n");
    fs::create_directory(downloads() / "obd-live-data-dir.csv");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a read
    // that did so would hang the test.
    ASSERT_EQ(::mkfifo((downloads() / "obd-live-data-fifo.csv").c_str(), 0600), 0);
    write_file("obd-live-data-target.csv", "t\n");
    // One link leads out of the folder and the other to a good recording inside it. Both must be
    // refused, so the target makes no difference.
    fs::create_symlink("/proc/self/environ", downloads() / "obd-live-data-env.csv");
    fs::create_symlink("obd-live-data-target.csv", downloads() / "obd-live-data-link.csv");
    // The name has 14 + 300 + 4 = 318 bytes, more than the 255 that common Linux file systems
    // allow. It passes the name check, and the refusal comes from the file system.
    const std::string long_name = "obd-live-data-" + std::string(300, 'x') + ".csv";
    write_file("elsewhere.txt", "t\n");
    // A hard link is a regular file by type, so only its link count gives it away.
    fs::create_hard_link(downloads() / "elsewhere.txt", downloads() / "obd-live-data-linked.csv");
    // Sparse: its size is read, not its bytes.
    write_file("obd-live-data-huge.csv", "");
    // One byte over the limit is the smallest size that must be refused.
    fs::resize_file(downloads() / "obd-live-data-huge.csv", RECORDING_READ_LIMIT + 1);

    // The kind says whose fault it is: a name that cannot be a readable
    // recording is the request's, a missing file is not found.
    struct Case {
        std::string filename;
        std::string error;
        FailureKind kind;
    } cases[] = {
        {"obd-live-data-gone.csv", "No such file or directory", FailureKind::not_found},
        {"obd-live-data-latin1.csv", "the file is not valid UTF-8 text", FailureKind::bad_request},
        {"obd-live-data-dir.csv", "Is a directory", FailureKind::bad_request},
        {"obd-live-data-fifo.csv", "not a regular file", FailureKind::bad_request},
        {"obd-live-data-env.csv", "not a regular file", FailureKind::bad_request},
        {"obd-live-data-link.csv", "not a regular file", FailureKind::bad_request},
        {long_name, "File name too long", FailureKind::bad_request},
        {"obd-live-data-linked.csv", "the file has more than one name (a hard link)",
         FailureKind::bad_request},
        {"obd-live-data-huge.csv", "larger than 32 MiB, more than a recording can be",
         FailureKind::bad_request},
    };
    for (const auto& c : cases) {
        const auto read = read_recording_csv(c.filename, env_);
        EXPECT_EQ(outcome(read), "error: Could not read recording: " + c.error) << c.filename;
        // A successful read has no error to ask for its kind, so device stands in for it: no case
        // expects that kind, and the check fails.
        EXPECT_EQ(read ? FailureKind::device : read.error().kind, c.kind) << c.filename;
    }
}

// A save replaces a file of the user's own, never a link (which it would
// only unlink, but the name is not the recording's to take).
TEST_F(RecordingFiles, SaveReplacesOnlyARegularFileOfItsOwn) {
    write_file("target.txt", "kept\n");
    fs::create_symlink("target.txt", downloads() / "obd-live-data-link.csv");
    // The target does not exist, so a save that followed the link would create nowhere.csv, which
    // is checked for below.
    fs::create_symlink(home_ / "nowhere.csv", downloads() / "obd-live-data-dangling.csv");
    for (const char* name : {"obd-live-data-link.csv", "obd-live-data-dangling.csv"}) {
        const auto saved = save_recording_csv(name, "x\n", env_);
        EXPECT_EQ(outcome(saved),
                  "error: Could not save CSV: a file of that name exists that is not the "
                  "user's own")
            << name;
    }
    // is_symlink looks at the entry itself, so this shows the link was not swapped for a regular
    // file.
    EXPECT_TRUE(fs::is_symlink(downloads() / "obd-live-data-link.csv"));
    EXPECT_FALSE(fs::exists(home_ / "nowhere.csv"));
    std::ifstream kept(downloads() / "target.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept\n");
}

TEST_F(RecordingFiles, ReadGivesTheBytesUnchanged) {
    // A byte order mark, CRLF, a blank line and doubled quotes are all things a text conversion or
    // a CSV parser might alter, so their survival shows the bytes pass through untouched.
    const std::string text = "\xEF\xBB\xBFtimestamp,elapsed_seconds\r\n\r\n2026,0.5,\"a\"\"b\"\n";
    write_file("obd-live-data-1.csv", text);
    EXPECT_EQ(outcome(read_recording_csv("obd-live-data-1.csv", env_)), text);
}

}  // namespace
}  // namespace vq
