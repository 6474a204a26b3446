// What a model's metadata asks of the host adapter: test hooks and quantisation.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace nnhost {

// De-quantisation real = scale * (zeroPoint + q), as the camera library computes it.
struct QuantParam {
    float scale = 1.0f / 255.0f;
    int32_t zeroPoint = 0;
};

struct ModelOptions {
    uint64_t failRun = 0;                     // the n-th run after a load fails; 0: never
    uint32_t delayMs = 0;                     // sleep after every run
    uint32_t runMs = 0;                       // every run takes at least this long
    bool failUnload = false;                  // unloading reports a failure (and still unloads)
    std::map<std::string, QuantParam> quant;  // by tensor name

    QuantParam QuantFor(const std::string& tensorName) const;
};

// Reads the "varelo." keys of the metadata. False (with `error` set) when one of them has
// a value that is not a number of the expected kind; other keys are ignored.
bool ParseModelOptions(const std::map<std::string, std::string>& props, ModelOptions* options,
                       std::string* error);

}  // namespace nnhost
