/*
 * Indexes a graph's initializers by name and turns their contents into float or int32 vectors,
 * whether the bytes sit in raw_data or in a typed field; free helpers look up node attributes with
 * a fallback. A lookup goes from name to tensor, then through a type check, then to the
 * conversion, and false or null reports a miss. The index holds pointers into the graph, so the
 * graph must outlive it and stay unchanged.
 */
#include "OnnxTensors.h"

#include <cstring>

namespace nnhost {
namespace {

// Copies each element out with memcpy because the string's bytes need not be aligned for Raw.
// Bytes left over after the last whole element are dropped: 12 bytes of float give 3 elements.
template <class Raw, class Out>
void FromRaw(const std::string& raw, std::vector<Out>* out) {
    const size_t n = raw.size() / sizeof(Raw);
    out->resize(n);
    for (size_t i = 0; i < n; ++i) {
        Raw v;
        std::memcpy(&v, raw.data() + i * sizeof(Raw), sizeof(Raw));
        (*out)[i] = static_cast<Out>(v);
    }
}

// Without raw_data, ONNX stores int8 and uint8 elements widened in int32_data, so the three types
// share that source. Other types, INT64 among them, are refused.
template <class Out>
bool IntegerData(const onnx::TensorProto& t, std::vector<Out>* out) {
    const std::string& raw = t.raw_data();
    const bool hasRaw = t.has_raw_data();
    switch (t.data_type()) {
        case onnx::TensorProto::INT8:
            hasRaw ? FromRaw<int8_t>(raw, out) : out->assign(t.int32_data().begin(), t.int32_data().end());
            return true;
        case onnx::TensorProto::UINT8:
            hasRaw ? FromRaw<uint8_t>(raw, out) : out->assign(t.int32_data().begin(), t.int32_data().end());
            return true;
        case onnx::TensorProto::INT32:
            hasRaw ? FromRaw<int32_t>(raw, out) : out->assign(t.int32_data().begin(), t.int32_data().end());
            return true;
        default:
            return false;
    }
}

const onnx::AttributeProto* Attr(const onnx::NodeProto& node, const char* name) {
    for (const onnx::AttributeProto& a : node.attribute()) {
        if (a.name() == name) {
            return &a;
        }
    }
    return nullptr;
}

}  // namespace

// Of two initializers with the same name, the later one is kept.
OnnxConstants::OnnxConstants(const onnx::GraphProto& graph) {
    for (const onnx::TensorProto& t : graph.initializer()) {
        byName_[t.name()] = &t;
    }
}

const onnx::TensorProto* OnnxConstants::Find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

bool OnnxConstants::Floats(const std::string& name, std::vector<float>* out) const {
    const onnx::TensorProto* t = Find(name);
    if (t == nullptr || t->data_type() != onnx::TensorProto::FLOAT) {
        return false;
    }
    if (t->has_raw_data()) {
        FromRaw<float>(t->raw_data(), out);
    } else {
        out->assign(t->float_data().begin(), t->float_data().end());
    }
    return true;
}

bool OnnxConstants::Ints(const std::string& name, std::vector<int32_t>* out) const {
    const onnx::TensorProto* t = Find(name);
    return t != nullptr && IntegerData(*t, out);
}

// INT32 is refused although IntegerData can read it. A uint8 zero point of 128 becomes 0 and one
// of 0 becomes -128, while an int8 value of -3 stays -3.
bool OnnxConstants::ZeroPoint(const std::string& name, int32_t* out, bool* isUnsigned) const {
    std::vector<int32_t> v;
    const onnx::TensorProto* t = Find(name);
    if (t == nullptr || !IntegerData(*t, &v) || v.size() != 1 || t->data_type() == onnx::TensorProto::INT32) {
        return false;
    }
    *isUnsigned = t->data_type() == onnx::TensorProto::UINT8;
    *out = *isUnsigned ? v[0] - 128 : v[0];
    return true;
}

bool OnnxConstants::Scalar(const std::string& name, float* out) const {
    std::vector<float> v;
    if (!Floats(name, &v) || v.size() != 1) {
        return false;
    }
    *out = v[0];
    return true;
}

int64_t IntAttr(const onnx::NodeProto& node, const char* name, int64_t fallback) {
    const onnx::AttributeProto* a = Attr(node, name);
    return a != nullptr && a->has_i() ? a->i() : fallback;
}

// An attribute that is present but has an empty list gives an empty vector, not the fallback.
std::vector<int64_t> IntsAttr(const onnx::NodeProto& node, const char* name, std::vector<int64_t> fallback) {
    const onnx::AttributeProto* a = Attr(node, name);
    if (a == nullptr) {
        return fallback;
    }
    return std::vector<int64_t>(a->ints().begin(), a->ints().end());
}

std::string StringAttr(const onnx::NodeProto& node, const char* name, const char* fallback) {
    const onnx::AttributeProto* a = Attr(node, name);
    return a != nullptr && a->has_s() ? a->s() : fallback;
}

bool HasAttr(const onnx::NodeProto& node, const char* name) {
    return Attr(node, name) != nullptr;
}

}  // namespace nnhost
