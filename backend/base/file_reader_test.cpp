/*
 * Checks the reader against real file system objects in a temporary folder that is made and
 * removed for each test. Outcomes are flattened into one line by outcome(), so a table of cases
 * can compare bytes, problem, errno text and identity at once. The tests cover which kinds of file
 * are refused, how the size limit counts, and when an identity changes. They need a system with
 * FIFOs, Unix sockets and /proc.
 */
#include "base/file_reader.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/unique_fd.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class FileReader : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vq-file-reader-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so folder_ can only be
        // taken from pattern afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The temporary stream is closed at the end of its statement, so the bytes are in the file
    // before the path is returned.
    fs::path write(const std::string& name, std::string_view bytes) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path folder_;
};

// The outcome in one line, so that a mismatch reads well.
std::string outcome(const std::expected<FileContents, FileReadFailure>& read) {
    if (read) return "bytes " + read->bytes;
    // Indexed by the value of FileReadProblem, so the names must stay in the order of the
    // enumerators.
    static const char* const PROBLEMS[] = {"cannot_open", "symbolic_link", "several_links",
                                           "not_regular", "too_large",     "cannot_read"};
    std::string text = PROBLEMS[int(read.error().problem)];
    // Refusals made by the reader itself carry error number 0 and show no system text.
    if (read.error().error_number != 0)
        text += std::string(" ") + std::strerror(read.error().error_number);
    if (read.error().identity)
        text += read.error().identity->is_directory() ? " (directory)" : " (identity)";
    return text;
}

TEST_F(FileReader, ReadsOnlyWhatItMayAndNeverBlocks) {
    // The s suffix keeps the zero byte; a plain literal would end at "a" when converted.
    const fs::path file = write("file.txt", "a\0b\n"s);
    fs::create_directory(folder_ / "dir");
    // Nothing ever opens the FIFO for writing, so an open that waits would hang the test here.
    ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink("file.txt", folder_ / "link");
    fs::create_symlink("fifo", folder_ / "link-to-fifo");
    // Both names now share one inode with a link count of 2, which is why single_link refuses
    // file.txt as well as second-name.
    fs::create_hard_link(file, folder_ / "second-name");
    UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    const std::string socket_path = (folder_ / "socket").string();
    // sun_path is a small fixed array; the strict comparison leaves room for the closing zero that
    // the copy below includes.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    // bind creates the socket's name in the folder. Opening that name fails with ENXIO, so the
    // case expects cannot_open and no identity.
    ASSERT_EQ(::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Refuses the link even though its target lies in the same folder.
    const FileReadOptions own_only{.follow_symbolic_link = false};
    struct Case {
        fs::path path;
        FileReadOptions options;
        std::string expected;
    } cases[] = {
        {file, {}, "bytes a\0b\n"s},
        {folder_ / "link", {}, "bytes a\0b\n"s},
        {folder_ / "link", own_only, "symbolic_link " + std::string(std::strerror(ELOOP))},
        {folder_ / "second-name", {}, "bytes a\0b\n"s},
        {folder_ / "second-name", {.single_link = true}, "several_links (identity)"},
        {file, {.single_link = true}, "several_links (identity)"},
        {folder_ / "dir", {.single_link = true}, "not_regular (directory)"},
        {folder_ / "missing", {}, "cannot_open " + std::string(std::strerror(ENOENT))},
        {folder_ / "file.txt" / "x", {}, "cannot_open " + std::string(std::strerror(ENOTDIR))},
        {folder_ / "dir", {}, "not_regular (directory)"},
        {folder_ / "fifo", {}, "not_regular (identity)"},
        {folder_ / "link-to-fifo", {}, "not_regular (identity)"},
        {folder_ / "socket", {}, "cannot_open " + std::string(std::strerror(ENXIO))},
        {"/dev/null", {}, "not_regular (identity)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(read_whole_file(c.path, c.options)), c.expected) << c.path;
}

TEST_F(FileReader, TheSizeLimitCountsTheBytesReadNotTheSizeTheSystemGives) {
    const std::string ten(10, 'x');
    const fs::path file = write("ten", ten);
    // A file of exactly the limit passes: the one extra byte asked for is not there, and the read
    // ends.
    EXPECT_EQ(outcome(read_whole_file(file, {.max_bytes = 10})), "bytes " + ten);
    EXPECT_EQ(outcome(read_whole_file(file, {.max_bytes = 9})), "too_large (identity)");
    EXPECT_EQ(outcome(read_whole_file(write("empty", ""), {.max_bytes = 0})), "bytes ");

    // /proc files are regular with a size of 0 and content nonetheless: like
    // a file that grows while it is read, only the bytes counted show it.
    auto status = read_whole_file("/proc/self/status");
    ASSERT_TRUE(status) << outcome(status);
    // A reported size of 0 gets past the early size check, so the limit of 16 below can only be
    // hit by counting bytes.
    ASSERT_EQ(status->identity.size, 0);
    ASSERT_GT(status->bytes.size(), 16u);
    EXPECT_TRUE(status->bytes.starts_with("Name:"));
    EXPECT_EQ(outcome(read_whole_file("/proc/self/status", {.max_bytes = 16})),
              "too_large (identity)");
}

TEST_F(FileReader, TheIdentityIsWhatThePathNamedWhenRead) {
    const fs::path file = write("file", "first");
    auto read = read_whole_file(file);
    ASSERT_TRUE(read) << outcome(read);
    // The right side is an expected, so this also fails when the lookup itself fails.
    EXPECT_EQ(read->identity, identity_of_path(file));
    EXPECT_EQ(read->identity.size, 5);
    EXPECT_TRUE(read->identity.is_regular());

    // A file put in its place by rename (as editors save) is another file.
    const fs::path replacement = write("replacement", "other");
    // Both contents are five bytes long, so the size cannot reveal the swap; the two files existed
    // side by side and so differ in inode.
    fs::rename(replacement, file);
    EXPECT_NE(identity_of_path(file), read->identity);
    EXPECT_EQ(identity_of_path(folder_ / "missing"), std::unexpected(ENOENT));
}

}  // namespace
}  // namespace vq
