// Reads a serialized ONNX ModelProto with the ONNX library before OpenCV sees it: OpenCV's
// importer trusts the graph (a node input that nothing defines crashes it), so a model must
// pass ONNX's checker first. Also gives the metadata_props, which OpenCV does not expose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace nnhost {

// Parses the bytes as an onnx::ModelProto, checks it with onnx::checker::check_model and adds
// its metadata_props key/value entries to `props` (a later entry with the same key wins).
// False, with `props` untouched and the reason in `error`, when the bytes are not a
// well-formed message or not a valid model. Never throws.
bool ReadOnnxModel(const uint8_t* data, size_t size, std::map<std::string, std::string>* props,
                   std::string* error);

}  // namespace nnhost
