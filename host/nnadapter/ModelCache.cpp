#include "ModelCache.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <string_view>

#include "OnnxMetadata.h"

namespace nnhost {
namespace {

constexpr size_t kMaxModels = 16;       // distinct models kept
constexpr size_t kMaxIdlePerModel = 4;  // parsed networks kept per model

struct Cache {
    std::mutex mutex;
    std::list<std::shared_ptr<CachedModel>> models;  // most recently used first
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

size_t HashBytes(const uint8_t* data, size_t size) {
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(data), size));
}

cv::dnn::Net Parse(const std::vector<uint8_t>& bytes) {
    return cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

CachedModel::CachedModel(std::vector<uint8_t> bytes, size_t hash, ModelOptions options)
    : bytes_(std::move(bytes)), hash_(hash), options_(std::move(options)) {}

bool CachedModel::Matches(size_t hash, const uint8_t* data, size_t size) const {
    return hash == hash_ && size == bytes_.size() && std::memcmp(data, bytes_.data(), size) == 0;
}

cv::dnn::Net CachedModel::Acquire(bool* parsed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            cv::dnn::Net net = idle_.back();
            idle_.pop_back();
            *parsed = false;
            return net;
        }
    }
    *parsed = true;
    return Parse(bytes_);
}

void CachedModel::Release(cv::dnn::Net net) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < kMaxIdlePerModel) {
        idle_.push_back(std::move(net));
    }
}

void CachedModel::DropIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.clear();
}

std::shared_ptr<CachedModel> FindOrAddModel(const uint8_t* data, size_t size, bool* added,
                                            std::string* error) {
    *added = false;
    const size_t hash = HashBytes(data, size);
    Cache& cache = TheCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (auto it = cache.models.begin(); it != cache.models.end(); ++it) {
            if ((*it)->Matches(hash, data, size)) {
                cache.models.splice(cache.models.begin(), cache.models, it);
                return cache.models.front();
            }
        }
    }

    std::map<std::string, std::string> props;
    if (!ReadOnnxModel(data, size, &props, error)) {
        return nullptr;
    }
    ModelOptions options;
    if (!ParseModelOptions(props, &options, error)) {
        return nullptr;
    }
    auto model = std::make_shared<CachedModel>(std::vector<uint8_t>(data, data + size), hash, options);
    // Parse once here so that bytes OpenCV refuses are never cached; the net becomes the
    // model's first idle network.
    bool parsed = false;
    cv::dnn::Net net = model->Acquire(&parsed);
    if (net.empty()) {
        *error = "the model holds no network";
        return nullptr;
    }
    model->Release(net);

    std::lock_guard<std::mutex> lock(cache.mutex);
    for (const auto& m : cache.models) {  // another thread may have added it meanwhile
        if (m->Matches(hash, data, size)) {
            m->Release(net);
            return m;
        }
    }
    *added = true;
    cache.models.push_front(model);
    if (cache.models.size() > kMaxModels) {
        cache.models.pop_back();  // managers holding it keep it alive
    }
    return model;
}

void ClearModelCache() {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto& m : cache.models) {
        m->DropIdle();
    }
    cache.models.clear();
}

}  // namespace nnhost
