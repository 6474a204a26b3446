// Parsed networks, kept by the bytes of their model so that loading the same model again
// (the camera library loads it for every frame) skips parsing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "ModelOptions.h"

namespace nnhost {

class CachedModel {
  public:
    CachedModel(std::vector<uint8_t> bytes, size_t hash, ModelOptions options);

    const ModelOptions& Options() const { return options_; }
    bool Matches(size_t hash, const uint8_t* data, size_t size) const;

    // A network no other manager is using: an idle one, or a fresh parse of the model.
    // A cv::dnn::Net keeps per-run state, so one net never serves two managers at once.
    cv::dnn::Net Acquire(bool* parsed);
    void Release(cv::dnn::Net net);
    void DropIdle();

  private:
    const std::vector<uint8_t> bytes_;
    const size_t hash_;
    const ModelOptions options_;
    std::mutex mutex_;
    std::vector<cv::dnn::Net> idle_;
};

// The cached model for these bytes, parsing the metadata and a first network when they
// are new (`added` tells). Null with `error` set when the bytes are no model (nothing is
// cached then).
// May throw cv::Exception or std::exception; the adapter's entry points catch them.
std::shared_ptr<CachedModel> FindOrAddModel(const uint8_t* data, size_t size, bool* added,
                                            std::string* error);

void ClearModelCache();

}  // namespace nnhost
