/*
 * Describes a trouble code in words, from the compiled-in table when it has the code and otherwise
 * from the code's own characters. The embedded files are parsed once into rows, and a map built
 * from those rows serves the lookups. Both are function-local statics, made on first use and kept
 * until the program ends. A code that the map lacks must pass the shape check before the
 * structural helpers run, because they index its characters without checking the length.
 */
#include "obd/trouble_code_names.h"

#include <algorithm>
#include <map>
#include <span>

#include "base/embedded_file.h"
#include "base/text.h"

namespace vq::embedded {
std::span<const EmbeddedFile> trouble_code_files();
}

namespace vq {
namespace {

// Splits at the first tab only, so a further tab stays in the description. Empty lines, lines
// starting with # and lines without a tab give no row and no error.
std::vector<std::pair<std::string, std::string>> parse_table(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& line : text::split(text, '\n')) {
        if (line.empty() || line.starts_with('#')) continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}

// The std::less<> comparator lets find() take a string_view without building a string. emplace
// keeps the first row of a code that is listed twice.
const std::map<std::string, std::string, std::less<>>& descriptions() {
    static const auto by_code = [] {
        std::map<std::string, std::string, std::less<>> map;
        for (const auto& [code, text] : trouble_code_table()) map.emplace(code, text);
        return map;
    }();
    return by_code;
}

// The size test comes first because the tests after it index the text.
bool is_code(std::string_view code) {
    return code.size() == 5 && std::string_view("PCBU").find(code[0]) != std::string_view::npos &&
           code[1] >= '0' && code[1] <= '3' && text::is_all_hex(code.substr(2));
}

// The default stands for U, the only letter left once is_code has passed.
std::string_view system_name(char letter) {
    switch (letter) {
        case 'P':
            return "powertrain";
        case 'C':
            return "chassis";
        case 'B':
            return "body";
        default:
            return "network";
    }
}

// The group a generic powertrain code's third character names.
std::string_view powertrain_group(char group) {
    // An empty result means that no group is named, and structural_description then falls back to
    // the generic wording.
    switch (group) {
        case '0':
        case '1':
            return "fuel and air metering";
        case '2':
            return "fuel and air metering (injector circuits)";
        case '3':
            return "ignition system or misfire";
        case '4':
            return "auxiliary emission controls";
        case '5':
            return "vehicle speed, idle control and auxiliary inputs";
        case '6':
            return "computer and output circuits";
        case '7':
        case '8':
        case '9':
            return "transmission";
        case 'A':
            return "hybrid propulsion";
        default:
            return "";
    }
}

std::string_view network_group(char group) {
    switch (group) {
        case '0':
            return "network electrical";
        case '1':
        case '2':
            return "lost communication with a control module";
        case '3':
            return "software incompatibility";
        case '4':
            return "invalid data received";
        default:
            return "";
    }
}

// The second character means different things per letter: 1 is the manufacturers' for all four, 2
// only for C, B and U. P2F00 is therefore generic, while B2AAA is manufacturer-specific.
bool is_manufacturer_specific(std::string_view code) {
    if (code[1] == '1' || code[1] == '2') return code[0] != 'P' || code[1] == '1';
    // P30xx to P33xx are the manufacturers'; P34xx is generic again.
    return code[0] == 'P' && code[1] == '3' && code[2] <= '3';
}

// Expects a text that passed is_code. The manufacturer and reserved ranges return first, so what
// is left is generic: P0, P2, P34 and up, and C0, B0 and U0.
std::string structural_description(std::string_view code) {
    const std::string system(system_name(code[0]));
    if (is_manufacturer_specific(code))
        return std::string(1, code[0]) + code[1] + "xxx: manufacturer-specific " + system + " code";
    if (code[1] == '3' && code[0] != 'P')
        return std::string(1, code[0]) + "3xxx: reserved " + system + " code";
    // The groups of the third character hold for P0xxx and P2xxx only.
    const bool grouped_powertrain = code[0] == 'P' && code[1] != '3';
    const std::string_view group = grouped_powertrain ? powertrain_group(code[2])
                                   : code[0] == 'U'   ? network_group(code[2])
                                                      : std::string_view();
    const std::string prefix(code.substr(0, 3));
    if (!group.empty()) return prefix + "xx: " + std::string(group);
    return prefix + "xx: generic " + system + " code";
}

}  // namespace

// Rows of several files follow one another in the order the files are listed. The reference stays
// valid because the table is static and never changed after it is built.
const std::vector<std::pair<std::string, std::string>>& trouble_code_table() {
    static const auto table = [] {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& file : embedded::trouble_code_files()) {
            auto more = parse_table(file.data);
            rows.insert(rows.end(), more.begin(), more.end());
        }
        return rows;
    }();
    return table;
}

std::string describe_trouble_code(std::string_view code) {
    // The table is asked before the shape is checked, and the match is exact, so the case of the
    // letters matters.
    if (auto hit = descriptions().find(code); hit != descriptions().end()) return hit->second;
    if (!is_code(code)) return "Unknown trouble code";
    return structural_description(code);
}

}  // namespace vq
