// Reads the metadata_props of a serialized ONNX ModelProto (OpenCV does not expose them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace nnhost {

// Parses the bytes as an onnx::ModelProto and adds its metadata_props key/value entries to
// `props` (a later entry with the same key wins). False, with `props` untouched, when the
// bytes are not a well-formed message. Never throws.
bool ReadOnnxMetadata(const uint8_t* data, size_t size, std::map<std::string, std::string>* props);

}  // namespace nnhost
