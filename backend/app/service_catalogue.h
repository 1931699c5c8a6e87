#pragma once
// The ten diagnostic services ("modes") 01 to 0A of SAE J1979 as the page
// shows them: an array of {description, id, name} objects in service order.
// Constant data; it says nothing about what a particular vehicle supports.
#include "base/json.h"

namespace vq {

// A fresh copy on each call.
Json service_catalogue();

}  // namespace vq
