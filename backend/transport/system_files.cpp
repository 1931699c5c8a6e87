#include "transport/system_files.h"

#include "base/file_reader.h"

namespace vq {

namespace {

// sysfs attributes are a page at most and BlueZ's files a few lines: a
// larger file is not one the system wrote.
constexpr std::size_t MAX_SYSTEM_FILE_BYTES = 1024 * 1024;

}  // namespace

std::optional<std::string> read_text_file(const std::filesystem::path& file) {
    auto read = read_whole_file(file, {.max_bytes = MAX_SYSTEM_FILE_BYTES});
    if (!read) return std::nullopt;
    return std::move(read->bytes);
}

bool natural_less(std::string_view a, std::string_view b) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t i_end = i, j_end = j;
            while (i_end < a.size() && is_digit(a[i_end])) ++i_end;
            while (j_end < b.size() && is_digit(b[j_end])) ++j_end;
            auto run_a = a.substr(i, i_end - i), run_b = b.substr(j, j_end - j);
            // Leading zeros aside, the longer run is the larger number.
            while (run_a.size() > 1 && run_a.front() == '0') run_a.remove_prefix(1);
            while (run_b.size() > 1 && run_b.front() == '0') run_b.remove_prefix(1);
            if (run_a.size() != run_b.size()) return run_a.size() < run_b.size();
            if (run_a != run_b) return run_a < run_b;
            i = i_end;
            j = j_end;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal by value ("tty01" and "tty1"): any fixed order
}

}  // namespace vq
