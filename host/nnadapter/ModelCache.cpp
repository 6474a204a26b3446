/*
 * Keeps parsed networks per model bytes and backend preference, so that repeated loads can skip
 * parsing. FindOrAddModel finds or builds a CachedModel in a process-wide list; a caller then
 * takes a network out with Acquire and hands it back with Release. Parsing runs with no lock held,
 * so a slow parse does not block other threads. Where both locks are needed, the cache's mutex is
 * taken before a model's, and that order must stay to avoid a deadlock.
 */
#include "ModelCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <string_view>

#include "AdapterLog.h"
#include "OnnxMetadata.h"
#include "OpenCvNetwork.h"
#include "XnnNetwork.h"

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

}  // namespace

bool PreferFastBackend() {
    const char* v = std::getenv("VARELO_NN_BACKEND");
    if (v == nullptr || *v == '\0' || std::strcmp(v, "xnnpack") == 0) {
        return true;
    }
    if (std::strcmp(v, "opencv") != 0) {
        NN_LOGW("VARELO_NN_BACKEND=\"%s\" is neither xnnpack nor opencv; using xnnpack", v);
        return true;
    }
    return false;
}

CachedModel::CachedModel(std::vector<uint8_t> bytes, size_t hash, ModelOptions options, bool preferFast)
    : bytes_(std::move(bytes)), hash_(hash), options_(std::move(options)), preferFast_(preferFast) {}

// The hash is only a quick filter; the byte comparison decides, so models with colliding hashes
// stay separate. The size test must precede memcmp, which would otherwise read past the shorter
// buffer.
bool CachedModel::Matches(size_t hash, const uint8_t* data, size_t size, bool preferFast) const {
    return hash == hash_ && preferFast == preferFast_ && size == bytes_.size() &&
           std::memcmp(data, bytes_.data(), size) == 0;
}

std::unique_ptr<Network> CachedModel::Acquire(bool* parsed) {
    bool tryFast = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<Network> net = std::move(idle_.back());
            idle_.pop_back();
            *parsed = false;
            return net;
        }
        // Read under the lock but used after it, so two threads may both try XNNPACK before either
        // records a refusal.
        tryFast = preferFast_ && !fastRefused_;
    }
    *parsed = true;
    if (tryFast) {
        std::string why;
        std::unique_ptr<Network> net = MakeXnnNetwork(bytes_, &why);
        if (net) {
            return net;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Remembered for the life of this object, so later calls go straight to OpenCV DNN.
        fastRefused_ = true;
        fallbackReason_ = why;
    }
    return MakeOpenCvNetwork(bytes_);
}

void CachedModel::Release(std::unique_ptr<Network> net) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A fifth idle network is destroyed instead of kept, which bounds the memory per model.
    if (net && idle_.size() < kMaxIdlePerModel) {
        idle_.push_back(std::move(net));
    }
}

std::string CachedModel::FallbackReason() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fallbackReason_;
}

void CachedModel::DropIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.clear();
}

std::shared_ptr<CachedModel> FindOrAddModel(const uint8_t* data, size_t size, bool* added,
                                            std::string* error) {
    *added = false;
    const size_t hash = HashBytes(data, size);
    // The preference is part of the match, so the same bytes loaded under both backends give two
    // entries.
    const bool preferFast = PreferFastBackend();
    Cache& cache = TheCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (auto it = cache.models.begin(); it != cache.models.end(); ++it) {
            if ((*it)->Matches(hash, data, size, preferFast)) {
                // Moving the hit to the front keeps the list in order of use, so eviction at the
                // back drops the least recently used model.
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
    auto model =
        std::make_shared<CachedModel>(std::vector<uint8_t>(data, data + size), hash, options, preferFast);
    // Make a network once here so that bytes no backend takes are never cached; it becomes
    // the model's first idle network.
    bool parsed = false;
    std::unique_ptr<Network> net = model->Acquire(&parsed);
    if (!net) {
        *error = "the model holds no network";
        return nullptr;
    }

    std::lock_guard<std::mutex> lock(cache.mutex);
    for (const auto& m : cache.models) {  // another thread may have added it meanwhile
        // The thread that added the model first wins: this one donates its network and drops its
        // own CachedModel, so the list gets no duplicate.
        if (m->Matches(hash, data, size, preferFast)) {
            m->Release(std::move(net));
            return m;
        }
    }
    model->Release(std::move(net));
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
    // A manager may still hold a model after the list lets go of it, so the idle networks are
    // freed explicitly; a network in use stays with its manager.
    for (auto& m : cache.models) {
        m->DropIdle();
    }
    cache.models.clear();
}

}  // namespace nnhost
