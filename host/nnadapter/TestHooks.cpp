/*
 * Records what callers ask of the adapter and lets a test read it back or make a call fail. The
 * Count functions and the armed failures work on atomics, while the Record functions copy the
 * latest arguments into one structure under a mutex. The exported C functions at the end read that
 * state, arm the failures and clear the model cache.
 */
#include "TestHooks.h"

#include <cstring>
#include <mutex>

#include "FailCountdown.h"
#include "ModelCache.h"

namespace nnhost {
namespace {

// Each counter is atomic by itself and no lock joins them, so calls can be counted from several
// threads without waiting.
struct Counters {
    std::atomic<uint64_t> calls[static_cast<int>(Call::Count)] = {};
    std::atomic<uint64_t> cacheHits{0};
    std::atomic<uint64_t> cacheMisses{0};
    std::atomic<int64_t> liveManagers{0};
    std::atomic<int64_t> liveTensors{0};
    std::atomic<bool> failManagerCreate{false};
    hostfaults::FailCountdown failCountdown;
};

Counters& TheCounters() {
    static Counters counters;
    return counters;
}

// The mutex covers the whole of `calls`, so a reader does not see half of a record.
struct Last {
    std::mutex mutex;
    NNAdapterTestLastCalls calls;
};

Last& TheLast() {
    static Last last;
    return last;
}

// strncpy writes no terminator when the text fills the space, so the last byte is set by hand:
// with size 8, a text of 10 characters keeps its first 7. Null becomes an empty text.
void CopyText(char* dst, size_t size, const char* src) {
    if (src == nullptr) {
        dst[0] = '\0';
        return;
    }
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

}  // namespace

void CountCall(Call call) {
    TheCounters().calls[static_cast<int>(call)].fetch_add(1);
}

// A load that had to parse the model counts as a cache miss, one that did not as a hit.
void CountLoad(bool parsed) {
    (parsed ? TheCounters().cacheMisses : TheCounters().cacheHits).fetch_add(1);
}

void CountLive(bool manager, int delta) {
    (manager ? TheCounters().liveManagers : TheCounters().liveTensors).fetch_add(delta);
}

bool TakeCallFailure() {
    return TheCounters().failCountdown.Take();
}

// exchange reads and clears the flag in one step, so one armed failure hits one creation even when
// two threads create managers together.
bool TakeManagerCreateFailure() {
    return TheCounters().failManagerCreate.exchange(false);
}

void RecordManagerConfig(const ManagerConfig* config) {
    std::lock_guard<std::mutex> lock(TheLast().mutex);
    TheLast().calls.managerConfig = *config;
}

// The name's text goes into an array of the record, so it stays readable whatever becomes of the
// caller's string.
void RecordTensorConfig(const TensorConfig* config) {
    std::lock_guard<std::mutex> lock(TheLast().mutex);
    NNAdapterTestLastCalls& last = TheLast().calls;
    last.tensorConfig = *config;
    CopyText(last.tensorName, sizeof(last.tensorName), config->name);
}

void RecordLoad(const ModelLoadConfig* config, uint32_t count) {
    std::lock_guard<std::mutex> lock(TheLast().mutex);
    NNAdapterTestLastCalls& last = TheLast().calls;
    last.loadConfig = *config;
    last.loadCount = count;
    CopyText(last.loadModelName, sizeof(last.loadModelName), config->modelName);
}

// CopyText stores a null name and an empty one alike, so a flag of its own keeps the difference.
void RecordRun(const char* moduleName, uint32_t inputCount, uint32_t outputCount, uint32_t timeout) {
    std::lock_guard<std::mutex> lock(TheLast().mutex);
    NNAdapterTestLastCalls& last = TheLast().calls;
    CopyText(last.runModuleName, sizeof(last.runModuleName), moduleName);
    last.runModuleNameNull = moduleName == nullptr;
    last.runInputCount = inputCount;
    last.runOutputCount = outputCount;
    last.runTimeout = timeout;
}

void RecordRequest(uint32_t cmd, const void* reserved, const void* request) {
    std::lock_guard<std::mutex> lock(TheLast().mutex);
    NNAdapterTestLastCalls& last = TheLast().calls;
    last.requestCommand = cmd;
    last.requestReservedNull = reserved == nullptr;
    // Cleared first, so that a request without a body or item does not show the one from an
    // earlier call.
    std::memset(&last.request, 0, sizeof(last.request));
    std::memset(&last.requestItem, 0, sizeof(last.requestItem));
    if (request != nullptr) {
        std::memcpy(&last.request, request, sizeof(last.request));
        // The item is copied just for the command that carries this item type, and when the
        // pointer, the count and the item size all allow reading one whole QuantParamItem.
        if (cmd == NN_GET_QUANTIZE_PARAM && last.request.items != nullptr && last.request.itemCount >= 1 &&
            last.request.itemSize == sizeof(QuantParamItem)) {
            std::memcpy(&last.requestItem, last.request.items, sizeof(last.requestItem));
        }
    }
}

}  // namespace nnhost

extern "C" {

// The counters are loaded one after another, so calls running meanwhile may show in some of the
// numbers and not in others.
__attribute__((visibility("default"))) void NNAdapterTestGetCounts(NNAdapterTestCounts* out) {
    using nnhost::Call;
    auto& c = nnhost::TheCounters();
    auto get = [&c](Call call) { return c.calls[static_cast<int>(call)].load(); };
    out->managerCreate = get(Call::ManagerCreate);
    out->managerDestroy = get(Call::ManagerDestroy);
    out->tensorCreate = get(Call::TensorCreate);
    out->tensorGetData = get(Call::TensorGetData);
    out->tensorDestroy = get(Call::TensorDestroy);
    out->modelLoad = get(Call::ModelLoad);
    out->modelUnload = get(Call::ModelUnload);
    out->requestCmd = get(Call::RequestCmd);
    out->modelRun = get(Call::ModelRun);
    out->cacheHits = c.cacheHits.load();
    out->cacheMisses = c.cacheMisses.load();
    out->liveManagers = c.liveManagers.load();
    out->liveTensors = c.liveTensors.load();
}

__attribute__((visibility("default"))) void NNAdapterTestGetLastCalls(NNAdapterTestLastCalls* out) {
    std::lock_guard<std::mutex> lock(nnhost::TheLast().mutex);
    *out = nnhost::TheLast().calls;
}

__attribute__((visibility("default"))) void NNAdapterTestFailNthCall(int n) {
    nnhost::TheCounters().failCountdown.Arm(n);
}

// The flag stays set until a creation takes it; setting it twice before that still fails one
// creation.
__attribute__((visibility("default"))) void NNAdapterTestFailNextManagerCreate(void) {
    nnhost::TheCounters().failManagerCreate.store(true);
}

__attribute__((visibility("default"))) void NNAdapterTestClearCache(void) {
    nnhost::ClearModelCache();
}

}  // extern "C"
