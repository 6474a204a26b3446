// The fallback backend: OpenCV DNN, which takes every graph its ONNX importer reads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Network.h"

namespace nnhost {

// Parses the model; throws cv::Exception when OpenCV cannot read it, null when it holds no
// network.
std::unique_ptr<Network> MakeOpenCvNetwork(const std::vector<uint8_t>& bytes);

}  // namespace nnhost
