// The fast backend: the graph's operators as XNNPACK operators on NHWC buffers, run on the
// adapter's thread pool. Takes the graphs XnnPlan reads (the project's models); others run on
// OpenCV DNN.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Network.h"

namespace nnhost {

// Null, with the reason in `why`, when the graph has what the backend does not take or
// XNNPACK cannot run on this processor. Never throws but for std::bad_alloc.
std::unique_ptr<Network> MakeXnnNetwork(const std::vector<uint8_t>& bytes, std::string* why);

}  // namespace nnhost
