// Shared pieces of the engine tests: model paths, a patch record naming a model file, and
// snapshots of the host adapter's counters.
#pragma once

#include <string>

#include "NNAdapterTestHooks.h"
#include "nn/NetPatchParam.h"

namespace npu_test {

constexpr int kWarn = 5;
constexpr int kError = 6;

inline std::string ModelDir() {
    return std::string(VARELO_SOURCE_DIR) + "/models/";
}

// A patch record whose model file is dir + name (the two strings must outlive it).
inline PLQ::NetPatchParam ModelRecord(const std::string& dir, const std::string& name) {
    PLQ::NetPatchParam p;
    p.modelPath = dir.c_str();
    p.ptrModelName = name.c_str();
    return p;
}
// The record keeps pointers into the strings: temporaries would dangle.
PLQ::NetPatchParam ModelRecord(const std::string&, std::string&&) = delete;
PLQ::NetPatchParam ModelRecord(std::string&&, const std::string&) = delete;

inline NNAdapterTestCounts Counts() {
    NNAdapterTestCounts c;
    NNAdapterTestGetCounts(&c);
    return c;
}

inline uint64_t TotalCalls() {
    NNAdapterTestCounts c = Counts();
    return NNAdapterTestTotalCalls(&c);
}

inline NNAdapterTestLastCalls LastCalls() {
    NNAdapterTestLastCalls l;
    NNAdapterTestGetLastCalls(&l);
    return l;
}

}  // namespace npu_test
