// Parsed networks, kept by the bytes of their model so that loading the same model again
// (the camera library loads it for every frame) skips parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ModelOptions.h"
#include "Network.h"

namespace nnhost {

// Which backend runs the models loaded from now on: the environment variable
// VARELO_NN_BACKEND, read at every load ("opencv": OpenCV DNN for every model; unset or
// "xnnpack": XNNPACK wherever it takes the graph, OpenCV DNN for the others).
bool PreferFastBackend();

class CachedModel {
  public:
    CachedModel(std::vector<uint8_t> bytes, size_t hash, ModelOptions options, bool preferFast);

    const ModelOptions& Options() const { return options_; }
    bool Matches(size_t hash, const uint8_t* data, size_t size, bool preferFast) const;

    // A network no other manager is using: an idle one, or a fresh one made from the model
    // (XNNPACK when preferred and it takes the graph, else OpenCV DNN). A network keeps
    // per-run state, so one never serves two managers at once.
    std::unique_ptr<Network> Acquire(bool* parsed);
    void Release(std::unique_ptr<Network> net);
    void DropIdle();

    // Why the fast backend does not run this model (empty when it does or was not asked).
    std::string FallbackReason();

  private:
    const std::vector<uint8_t> bytes_;
    const size_t hash_;
    const ModelOptions options_;
    const bool preferFast_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Network>> idle_;
    bool fastRefused_ = false;
    std::string fallbackReason_;
};

// The cached model for these bytes, parsing the metadata and a first network when they
// are new (`added` tells). Null with `error` set when the bytes are no model (nothing is
// cached then).
// May throw cv::Exception or std::exception; the adapter's entry points catch them.
std::shared_ptr<CachedModel> FindOrAddModel(const uint8_t* data, size_t size, bool* added,
                                            std::string* error);

void ClearModelCache();

}  // namespace nnhost
