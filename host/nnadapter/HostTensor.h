// A tensor of the host adapter: NHWC memory with interleaved channels, as the camera
// library's pre- and post-processing read and write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct NNTensor {
    uint32_t n = 0;
    uint32_t c = 0;
    uint32_t h = 0;
    uint32_t w = 0;
    uint32_t dataType = 0;  // NN_DATA_TYPE_FLOAT32 or NN_DATA_TYPE_UINT8
    std::string name;       // bound at run time; empty binds the network's first input / last output
    size_t count = 0;       // n * c * h * w elements
    size_t bytes = 0;
    struct AlignedFree {
        void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<uint8_t[], AlignedFree> data;
};
