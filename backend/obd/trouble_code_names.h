#pragma once
// What a trouble code means: the short description of the compiled-in code
// table (resources/dtcs/trouble-codes.tsv), else a description of the code's
// structure ("P1xxx: manufacturer-specific powertrain code").
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq {

// Never empty; for a text that is no five-character code, a plain "Unknown
// trouble code".
std::string describe_trouble_code(std::string_view code);

// The table's rows as (code, description), in file order, for its checks.
const std::vector<std::pair<std::string, std::string>>& trouble_code_table();

}  // namespace vq
