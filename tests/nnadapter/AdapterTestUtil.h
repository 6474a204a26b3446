// Small RAII helpers over the NN adapter's C interface for the adapter tests.
#pragma once

#include <nnadapter/QeNNAdapter.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "NNAdapterTestHooks.h"

namespace nntest {

// Model files are read into byte vectors, which a test may extend with metadata before a Manager
// loads them into the adapter. Tensor objects are made on that Manager's handle and passed by raw
// handle to its Run and Quant. A Tensor keeps no link back to its Manager, so declare the Manager
// first: locals are then destroyed in reverse order, tensors before manager. Failed creation shows
// up as a null get(), and Load, Run and Quant return the adapter's code unchanged, so the test has
// to check both.
inline std::string ModelFile(const std::string& rel) {
    return std::string(VARELO_SOURCE_DIR) + "/models/" + rel;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector here, not an error.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadModel(const std::string& rel) {
    return ReadBytes(ModelFile(rel));
}

// Appends one metadata_props entry (field 14 of ModelProto) to a serialized model: protobuf
// fields may come in any order, so the result is the same model with one more entry.
inline std::vector<uint8_t> WithMetadata(std::vector<uint8_t> model, const std::string& key,
                                         const std::string& value) {
    auto varint = [](std::vector<uint8_t>& out, uint64_t v) {
        while (v >= 0x80) {
            // The cast keeps the low seven bits plus the continuation bit. For example 300 (0x12c)
            // gives 0xac, then the remaining 2 is pushed without the bit.
            out.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        out.push_back(static_cast<uint8_t>(v));
    };
    std::vector<uint8_t> entry;
    entry.push_back(0x0a);  // field 1, length-delimited
    varint(entry, key.size());
    entry.insert(entry.end(), key.begin(), key.end());
    entry.push_back(0x12);  // field 2, length-delimited
    varint(entry, value.size());
    entry.insert(entry.end(), value.begin(), value.end());
    // The tag is 14 << 3 | 2. The entry is built on its own first because its byte length must
    // precede it: key "a" and value "b" make a 6-byte entry, so the model gains 0x72, 0x06 and
    // those 6 bytes.
    model.push_back(0x72);  // field 14, length-delimited
    varint(model, entry.size());
    model.insert(model.end(), entry.begin(), entry.end());
    return model;
}

inline NNAdapterTestCounts Counts() {
    NNAdapterTestCounts c;
    NNAdapterTestGetCounts(&c);
    return c;
}

class Manager {
  public:
    Manager() {
        ManagerConfig config;
        std::memset(&config, 0, sizeof(config));
        config.param0 = 8;
        config.param1 = 1;
        config.param2 = 1;
        handle_ = NNModelManagerCreateWithConfig(&config);
    }
    ~Manager() {
        if (handle_ != nullptr) {
            NNModelManagerDestroy(handle_);
        }
    }
    // A copy would destroy the same handle a second time.
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    NNModelManagerHandle get() const { return handle_; }

    int Load(const std::vector<uint8_t>& bytes, const char* name = "model") {
        ModelLoadConfig config;
        std::memset(&config, 0, sizeof(config));
        config.modelName = name;
        config.modelData = bytes.data();
        // The size field has 32 bits, so the buffer must be smaller than 4 GiB.
        config.modelSize = static_cast<uint32_t>(bytes.size());
        config.magic = NN_MODEL_LOAD_MAGIC;
        config.param0 = 1;
        config.param1 = 2;
        config.param2 = 1;
        config.param3 = 1;
        return NNModelLoadFromBuffer(handle_, &config, 1);
    }

    // The by-value parameters serve as one-element arrays, so their addresses hold only for the
    // duration of the call.
    int Run(NNTensorHandle in, NNTensorHandle out) { return NNModelRun(handle_, "", &in, 1, &out, 1, 1000); }

    // Quantisation of `tensor`: returns the adapter's code, fills zero point and scale.
    int Quant(NNTensorHandle tensor, int32_t* zeroPoint, float* scale) {
        QuantParamItem item;
        std::memset(&item, 0, sizeof(item));
        item.tensor = reinterpret_cast<uintptr_t>(tensor);
        item.scale = 1.0f;
        QuantParamRequest request;
        std::memset(&request, 0, sizeof(request));
        request.itemCount = 1;
        request.itemSize = sizeof(QuantParamItem);
        request.items = &item;
        // The item is copied out whatever the code says, so look at the return value before
        // trusting the zero point and scale.
        int rc = NNSendRequestCmd(handle_, NN_GET_QUANTIZE_PARAM, nullptr, &request);
        *zeroPoint = item.zeroPoint;
        *scale = item.scale;
        return rc;
    }

  private:
    NNModelManagerHandle handle_ = nullptr;
};

class Tensor {
  public:
    Tensor(const Manager& manager, uint32_t c, uint32_t h, uint32_t w, uint32_t dataType, const char* name,
           uint32_t n = 1) {
        TensorConfig config;
        std::memset(&config, 0, sizeof(config));
        config.n = n;
        config.c = c;
        config.w = w;
        config.h = h;
        config.dataType = dataType;
        config.name = name;
        handle_ = NNTensorBufferCreateWithConfig(manager.get(), &config);
        // Counts elements, not bytes, and is set even if creation failed. Widening n first makes
        // the whole product size_t: 1 x 3 x 4 x 5 gives 60.
        count_ = size_t(n) * c * h * w;
    }
    ~Tensor() {
        if (handle_ != nullptr) {
            NNTensorBufferDestroy(handle_);
        }
    }
    Tensor(const Tensor&) = delete;
    Tensor& operator=(const Tensor&) = delete;

    NNTensorHandle get() const { return handle_; }
    size_t count() const { return count_; }
    // f() and u8() view the same memory and do not check the data type. Use the one that matches
    // how the tensor was created, or count() will not fit the buffer.
    float* f() const { return static_cast<float*>(NNTensorBufferGetData(handle_)); }
    uint8_t* u8() const { return static_cast<uint8_t*>(NNTensorBufferGetData(handle_)); }

  private:
    NNTensorHandle handle_ = nullptr;
    size_t count_ = 0;
};

}  // namespace nntest
