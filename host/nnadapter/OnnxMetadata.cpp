#include "OnnxMetadata.h"

#include <onnx/checker.h>
#include <onnx/onnx_pb.h>

#include <climits>
#include <exception>

namespace nnhost {
namespace {

// Bytes of one element of a tensor's raw_data, 0 for types OpenCV cannot hold.
size_t ElementBytes(int32_t type) {
    switch (type) {
        case onnx::TensorProto::FLOAT:
        case onnx::TensorProto::INT32:
        case onnx::TensorProto::UINT32:
            return 4;
        case onnx::TensorProto::INT8:
        case onnx::TensorProto::UINT8:
        case onnx::TensorProto::BOOL:
            return 1;
        case onnx::TensorProto::INT16:
        case onnx::TensorProto::UINT16:
        case onnx::TensorProto::FLOAT16:
            return 2;
        case onnx::TensorProto::INT64:
        case onnx::TensorProto::UINT64:
        case onnx::TensorProto::DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// Elements the typed data fields of `t` hold for its type.
int64_t TypedCount(const onnx::TensorProto& t) {
    switch (t.data_type()) {
        case onnx::TensorProto::FLOAT:
            return t.float_data_size();
        case onnx::TensorProto::DOUBLE:
            return t.double_data_size();
        case onnx::TensorProto::INT64:
            return t.int64_data_size();
        case onnx::TensorProto::UINT32:
        case onnx::TensorProto::UINT64:
            return t.uint64_data_size();
        default:
            return t.int32_data_size();
    }
}

// OpenCV copies a tensor's data by the element count its dims give: the data must hold exactly
// that many elements, in the model itself (external data would name a file to read).
bool CheckTensor(const onnx::TensorProto& t, std::string* error) {
    int64_t count = 1;
    for (const int64_t d : t.dims()) {
        if (d < 0 || __builtin_mul_overflow(count, d, &count) || count > (int64_t(1) << 40)) {
            *error = "tensor '" + t.name() + "' has bad dims";
            return false;
        }
    }
    // OpenCV divides by the dims of a weight: an empty one of several dimensions (a Conv
    // weight with a zero dim) stops the process. One-dimensional empty tensors are the usual
    // "no value" of optional inputs (Resize's roi and scales).
    if (count == 0 && t.dims_size() > 1) {
        *error = "tensor '" + t.name() + "' has no elements";
        return false;
    }
    const size_t elem = ElementBytes(t.data_type());
    if (elem == 0 || t.data_location() == onnx::TensorProto::EXTERNAL) {
        *error = "tensor '" + t.name() + "' has a data type or location the runtime cannot load";
        return false;
    }
    const bool sized = t.has_raw_data() ? t.raw_data().size() == static_cast<uint64_t>(count) * elem
                                        : TypedCount(t) == count;
    if (!sized) {
        *error = "tensor '" + t.name() + "' holds data of another size than its dims give";
        return false;
    }
    return true;
}

bool CheckGraphTensors(const onnx::GraphProto& g, std::string* error);

bool CheckAttributeTensors(const onnx::AttributeProto& a, std::string* error) {
    if (a.has_t() && !CheckTensor(a.t(), error)) {
        return false;
    }
    for (const onnx::TensorProto& t : a.tensors()) {
        if (!CheckTensor(t, error)) {
            return false;
        }
    }
    if (a.has_g() && !CheckGraphTensors(a.g(), error)) {
        return false;
    }
    for (const onnx::GraphProto& g : a.graphs()) {
        if (!CheckGraphTensors(g, error)) {
            return false;
        }
    }
    return true;
}

bool CheckGraphTensors(const onnx::GraphProto& g, std::string* error) {
    for (const onnx::TensorProto& t : g.initializer()) {
        if (!CheckTensor(t, error)) {
            return false;
        }
    }
    if (g.sparse_initializer_size() != 0) {
        *error = "sparse initializers are not supported";
        return false;
    }
    for (const onnx::NodeProto& node : g.node()) {
        for (const onnx::AttributeProto& a : node.attribute()) {
            if (!CheckAttributeTensors(a, error)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ReadOnnxModel(const uint8_t* data, size_t size, std::map<std::string, std::string>* props,
                   std::string* error) {
    if (size > static_cast<size_t>(INT_MAX)) {  // protobuf takes the length as an int
        *error = "model too large for a protobuf message";
        return false;
    }
    try {
        onnx::ModelProto model;
        if (!model.ParseFromArray(data, static_cast<int>(size))) {
            *error = "not a serialized ONNX model (malformed or truncated)";
            return false;
        }
        onnx::checker::check_model(model);
        if (!CheckGraphTensors(model.graph(), error)) {
            *error = "not a valid ONNX model: " + *error;
            return false;
        }
        for (const onnx::StringStringEntryProto& entry : model.metadata_props()) {
            (*props)[entry.key()] = entry.value();
        }
        return true;
    } catch (const onnx::checker::ValidationError& e) {
        *error = std::string("not a valid ONNX model: ") + e.what();
        return false;
    } catch (const std::exception& e) {  // out of memory, or a checker failure of another kind
        *error = std::string("ONNX model not readable: ") + e.what();
        return false;
    }
}

}  // namespace nnhost
