// A model manager of the host adapter: at most one loaded model and the network that runs
// it. Every operation holds the manager's lock, so a manager is safe to share, although
// the camera library drives each one from a single thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ModelCache.h"

struct NNTensor;

struct NNModelManager {
    std::mutex mutex;
    std::shared_ptr<nnhost::CachedModel> model;  // null: nothing loaded
    std::unique_ptr<nnhost::Network> net;
    std::string modelName;
    uint64_t runs = 0;  // since the load
};

namespace nnhost {

// Loads the model (replacing a loaded one; a failed load leaves no model). `parsed` tells
// whether the bytes had to be parsed (false: served from the cache).
int LoadModel(NNModelManager* m, const char* name, const uint8_t* data, size_t size, bool* parsed);
int UnloadModel(NNModelManager* m);
int RunModel(NNModelManager* m, NNTensor* input, NNTensor* output);
// Scale and zero point of a uint8 tensor bound to `tensor`'s name in the loaded model.
int QueryQuant(NNModelManager* m, const NNTensor* tensor, QuantParam* out);

}  // namespace nnhost
