#pragma once
// What every fuzz target needs: a way to stop on a broken invariant so that
// libFuzzer keeps the input, and the small input splitting shared by the
// targets. Inputs are plain text with line breaks between their parts, so
// the seed files stay readable and can be written by hand.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace vq::fuzz {

// Aborts with the broken rule; libFuzzer reports the abort as a crash and
// writes the input out as an artifact.
[[noreturn]] inline void broken(const char* rule, std::string_view detail) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n  detail: %.*s\n", rule, int(detail.size()),
                 detail.data());
    std::abort();
}

inline void check(bool holds, const char* rule, std::string_view detail = {}) {
    if (!holds) broken(rule, detail);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The text up to the first line feed, and everything after it (empty when
// there is no line feed).
inline std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
    const auto cut = text.find('\n');
    if (cut == std::string_view::npos) return {text, {}};
    return {text.substr(0, cut), text.substr(cut + 1)};
}

}  // namespace vq::fuzz
