#pragma once
// Adapters are outside devices and Bluetooth links deliver stray bytes, so
// their text is decoded leniently instead of being refused.
#include <string>
#include <string_view>

namespace vq {

// UTF-8 with every ill-formed sequence replaced by one U+FFFD (the maximal
// subpart rule of the Unicode standard, as browsers decode).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace vq
