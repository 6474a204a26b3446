// The constant data of an ONNX graph (its initializers) as plain arrays, for backends that
// build their own operators from the graph.
#pragma once

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace nnhost {

class OnnxConstants {
  public:
    explicit OnnxConstants(const onnx::GraphProto& graph);

    bool Has(const std::string& name) const { return byName_.count(name) != 0; }
    const onnx::TensorProto* Find(const std::string& name) const;

    // The tensor's elements, converted from its stored type; false when `name` is no
    // constant or its type does not convert (integers to float, float to integers).
    bool Floats(const std::string& name, std::vector<float>* out) const;
    bool Ints(const std::string& name, std::vector<int32_t>* out) const;

    // A quantisation zero point (one element) in int8 terms: a uint8 value less 128, so that
    // uint8 and int8 activations run as one kind. `isUnsigned` tells which it was.
    bool ZeroPoint(const std::string& name, int32_t* out, bool* isUnsigned) const;
    bool Scalar(const std::string& name, float* out) const;

  private:
    std::map<std::string, const onnx::TensorProto*> byName_;
};

// The attributes of a node, with defaults.
int64_t IntAttr(const onnx::NodeProto& node, const char* name, int64_t fallback);
std::vector<int64_t> IntsAttr(const onnx::NodeProto& node, const char* name, std::vector<int64_t> fallback);
std::string StringAttr(const onnx::NodeProto& node, const char* name, const char* fallback);
bool HasAttr(const onnx::NodeProto& node, const char* name);

}  // namespace nnhost
