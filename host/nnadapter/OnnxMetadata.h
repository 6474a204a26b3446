// Reads the metadata_props of a serialized ONNX ModelProto (OpenCV does not expose them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace nnhost {

// Walks the top level of the protobuf wire format and collects the key/value entries of
// field 14 (metadata_props). False when the bytes are not a well-formed message; the
// fields it does not know are skipped unread.
bool ReadOnnxMetadata(const uint8_t* data, size_t size, std::map<std::string, std::string>* props);

}  // namespace nnhost
