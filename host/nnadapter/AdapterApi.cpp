// The adapter's C entry points. Nothing is thrown across them: every OpenCV or C++ error
// becomes a non-zero result (or a null handle) and a log line.
#include <nnadapter/QeNNAdapter.h>

#include <cinttypes>
#include <exception>
#include <new>
#include <opencv2/core.hpp>

#include "AdapterLog.h"
#include "AdapterThreads.h"
#include "HostTensor.h"
#include "ModelManager.h"
#include "NNAdapterTestHooks.h"
#include "TensorRegistry.h"
#include "TestHooks.h"

// C linkage keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols.
#define NN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using nnhost::Call;
using nnhost::CountCall;

// Largest tensor the adapter allocates (2 GiB), far above any camera patch.
constexpr uint64_t kMaxTensorBytes = uint64_t(1) << 31;

// Runs the body of an entry point and turns a C++ exception into NN_STATUS_INTERNAL; otherwise the
// body's own status passes through. Entry points that return a handle or pointer ignore this
// status and rely on a result variable that stays null until the body sets it.
template <class Fn>
int Guarded(const char* function, Fn fn) {
    // Handlers are tried in order, and cv::Exception and std::bad_alloc both derive from
    // std::exception, so they must stand before it or their own messages would never be logged.
    try {
        return fn();
    } catch (const cv::Exception& e) {
        NN_LOGE("%s: OpenCV error: %s", function, nnhost::OneLine(e.what()).c_str());
        return NN_STATUS_INTERNAL;
    } catch (const std::bad_alloc&) {
        NN_LOGE("%s: out of memory", function);
        return NN_STATUS_INTERNAL;
    } catch (const std::exception& e) {
        NN_LOGE("%s: %s", function, nnhost::OneLine(e.what()).c_str());
        return NN_STATUS_INTERNAL;
    } catch (...) {
        NN_LOGE("%s: unknown error", function);
        return NN_STATUS_INTERNAL;
    }
}

// Tests for null and then asks the registry, before the entry points touch manager->mutex. The
// function name is used only in the log line.
bool CheckManager(const char* function, NNModelManagerHandle manager) {
    if (manager == nullptr || !nnhost::IsLiveManager(manager)) {
        NN_LOGE("%s: invalid model manager %p", function, static_cast<void*>(manager));
        return false;
    }
    return true;
}

bool CheckTensor(const char* function, const char* role, NNTensorHandle tensor) {
    if (tensor == nullptr || !nnhost::IsLiveTensor(tensor)) {
        NN_LOGE("%s: invalid %s tensor %p", function, role, static_cast<void*>(tensor));
        return false;
    }
    return true;
}

}  // namespace

NN_EXPORT NNModelManagerHandle NNModelManagerCreateWithConfig(const ManagerConfig* config) {
    // Counted before anything can fail, so calls that are refused or made to fail are counted as
    // well. The other entry points start the same way.
    CountCall(Call::ManagerCreate);
    if (nnhost::TakeCallFailure()) {
        NN_LOGE("NNModelManagerCreateWithConfig: injected failure");
        return nullptr;
    }
    NNModelManagerHandle result = nullptr;
    Guarded("NNModelManagerCreateWithConfig", [&]() -> int {
        if (config == nullptr) {
            NN_LOGE("NNModelManagerCreateWithConfig: null config");
            return NN_STATUS_INVALID_ARGUMENT;
        }
        nnhost::RecordManagerConfig(config);
        // A second place to inject a failure, reached only with a non-null config and after it has
        // been recorded; the one at the top returns before the config is looked at.
        if (nnhost::TakeManagerCreateFailure()) {
            NN_LOGE("NNModelManagerCreateWithConfig: injected failure");
            return NN_STATUS_INJECTED_FAILURE;
        }
        nnhost::ApplyProcessSettings();
        auto* manager = new NNModelManager();
        nnhost::RegisterManager(manager);
        // The first argument tells managers (true) from tensors (false); creating adds 1 and
        // destroying takes it off again.
        nnhost::CountLive(true, 1);
        result = manager;
        return NN_STATUS_OK;
    });
    return result;
}

NN_EXPORT void NNModelManagerDestroy(NNModelManagerHandle manager) {
    // The two destroy functions do not call TakeCallFailure, so cleanup runs while a failure is
    // armed and does not use it up.
    CountCall(Call::ManagerDestroy);
    Guarded("NNModelManagerDestroy", [&]() -> int {
        // Unregistering doubles as the validity test: a handle the registry does not accept is
        // neither unloaded nor deleted.
        if (manager == nullptr || !nnhost::UnregisterManager(manager)) {
            NN_LOGE("NNModelManagerDestroy: invalid model manager %p", static_cast<void*>(manager));
            return NN_STATUS_INVALID_ARGUMENT;
        }
        {
            // The inner scope ends the lock before the delete, because the mutex is a member of
            // the manager and must not be destroyed while locked.
            std::lock_guard<std::mutex> lock(manager->mutex);
            nnhost::UnloadModel(manager);
        }
        delete manager;
        nnhost::CountLive(true, -1);
        return NN_STATUS_OK;
    });
}

NN_EXPORT NNTensorHandle NNTensorBufferCreateWithConfig(NNModelManagerHandle manager,
                                                        const TensorConfig* config) {
    CountCall(Call::TensorCreate);
    if (nnhost::TakeCallFailure()) {
        NN_LOGE("NNTensorBufferCreateWithConfig: injected failure");
        return nullptr;
    }
    NNTensorHandle result = nullptr;
    Guarded("NNTensorBufferCreateWithConfig", [&]() -> int {
        if (config == nullptr) {
            NN_LOGE("NNTensorBufferCreateWithConfig: null config");
            return NN_STATUS_INVALID_ARGUMENT;
        }
        // Recorded ahead of the manager, type and shape checks, so a request they refuse is
        // recorded too.
        nnhost::RecordTensorConfig(config);
        if (!CheckManager("NNTensorBufferCreateWithConfig", manager)) {
            return NN_STATUS_INVALID_ARGUMENT;
        }
        // Zero marks a type the adapter does not support and is turned into NN_STATUS_UNSUPPORTED
        // below.
        uint64_t elemSize = config->dataType == NN_DATA_TYPE_FLOAT32 ? 4
                            : config->dataType == NN_DATA_TYPE_UINT8 ? 1
                                                                     : 0;
        if (elemSize == 0) {
            NN_LOGE("NNTensorBufferCreateWithConfig: unsupported data type %u", config->dataType);
            return NN_STATUS_UNSUPPORTED;
        }
        const uint32_t dims[4] = {config->n, config->c, config->h, config->w};
        uint64_t count = 1;
        for (uint32_t d : dims) {
            // Tested before count grows: count * elemSize is at most 2^31 and d at most 2^20, so
            // the product stays within 2^51 and cannot overflow 64 bits. A zero dimension is
            // refused, while exactly 2 GiB passes. Shape 1, 3, 224, 224 in float32 gives 150528
            // elements and 602112 bytes.
            if (d == 0 || d > (1u << 20) || count * d * elemSize > kMaxTensorBytes) {
                NN_LOGE("NNTensorBufferCreateWithConfig: bad shape n=%u c=%u h=%u w=%u", config->n, config->c,
                        config->h, config->w);
                return NN_STATUS_INVALID_ARGUMENT;
            }
            count *= d;
        }
        // The unique_ptr owns the tensor until release(), so an exception from the allocation or
        // the registration frees it.
        auto tensor = std::make_unique<NNTensor>();
        tensor->n = config->n;
        tensor->c = config->c;
        tensor->h = config->h;
        tensor->w = config->w;
        tensor->dataType = config->dataType;
        tensor->name = config->name != nullptr ? config->name : "";
        tensor->count = static_cast<size_t>(count);
        tensor->bytes = static_cast<size_t>(count * elemSize);
        // The trailing parentheses zero the data, which starts on a 64-byte boundary. Memory from
        // aligned new must go back through aligned delete, so the deleter of data has to match
        // this line.
        tensor->data.reset(new (std::align_val_t(64)) uint8_t[tensor->bytes]());
        nnhost::RegisterTensor(tensor.get());
        nnhost::CountLive(false, 1);
        result = tensor.release();
        return NN_STATUS_OK;
    });
    return result;
}

NN_EXPORT void* NNTensorBufferGetData(NNTensorHandle tensor) {
    CountCall(Call::TensorGetData);
    if (nnhost::TakeCallFailure()) {
        NN_LOGE("NNTensorBufferGetData: injected failure");
        return nullptr;
    }
    void* result = nullptr;
    Guarded("NNTensorBufferGetData", [&]() -> int {
        if (!CheckTensor("NNTensorBufferGetData", "the", tensor)) {
            return NN_STATUS_INVALID_ARGUMENT;
        }
        // The tensor keeps ownership; the caller must not free this pointer or use it after
        // NNTensorBufferDestroy.
        result = tensor->data.get();
        return NN_STATUS_OK;
    });
    return result;
}

NN_EXPORT void NNTensorBufferDestroy(NNTensorHandle tensor) {
    CountCall(Call::TensorDestroy);
    Guarded("NNTensorBufferDestroy", [&]() -> int {
        // The tensor leaves the registry before its memory is freed, so the registry does not go
        // on listing a deleted tensor.
        if (tensor == nullptr || !nnhost::UnregisterTensor(tensor)) {
            NN_LOGE("NNTensorBufferDestroy: invalid tensor %p", static_cast<void*>(tensor));
            return NN_STATUS_INVALID_ARGUMENT;
        }
        delete tensor;
        nnhost::CountLive(false, -1);
        return NN_STATUS_OK;
    });
}

NN_EXPORT int NNModelLoadFromBuffer(NNModelManagerHandle manager, const ModelLoadConfig* configs,
                                    uint32_t count) {
    CountCall(Call::ModelLoad);
    if (nnhost::TakeCallFailure()) {
        NN_LOGE("NNModelLoadFromBuffer: injected failure");
        return NN_STATUS_INJECTED_FAILURE;
    }
    return Guarded("NNModelLoadFromBuffer", [&]() -> int {
        if (configs == nullptr || count == 0) {
            NN_LOGE("NNModelLoadFromBuffer: no model config");
            return NN_STATUS_INVALID_ARGUMENT;
        }
        nnhost::RecordLoad(configs, count);
        if (!CheckManager("NNModelLoadFromBuffer", manager)) {
            return NN_STATUS_INVALID_ARGUMENT;
        }
        if (count != 1) {
            NN_LOGE("NNModelLoadFromBuffer: %u models given, a manager holds one", count);
            return NN_STATUS_UNSUPPORTED;
        }
        // Tested before the name, data and size are used for loading, so a structure without the
        // expected mark never reaches LoadModel.
        if (configs->magic != NN_MODEL_LOAD_MAGIC) {
            NN_LOGE("NNModelLoadFromBuffer: bad magic 0x%08x", configs->magic);
            return NN_STATUS_INVALID_ARGUMENT;
        }
        const char* name = configs->modelName != nullptr ? configs->modelName : "";
        // Unload, run and quantisation queries on this manager take the same mutex, so the model
        // is not replaced while one of them is using it.
        std::lock_guard<std::mutex> lock(manager->mutex);
        if (configs->modelData == nullptr || configs->modelSize == 0) {
            // The refusals above leave the manager alone, but an empty model also unloads what it
            // held, so the old model does not stay in use after this error.
            nnhost::UnloadModel(manager);
            NN_LOGE("NNModelLoadFromBuffer: model \"%s\" is empty", name);
            return NN_STATUS_BAD_MODEL;
        }
        bool parsed = false;
        int rc = nnhost::LoadModel(manager, name, static_cast<const uint8_t*>(configs->modelData),
                                   configs->modelSize, &parsed);
        // Only a successful load is counted, together with the parsed flag that LoadModel was
        // given to fill in.
        if (rc == NN_STATUS_OK) {
            nnhost::CountLoad(parsed);
        }
        return rc;
    });
}

NN_EXPORT int NNModelUnload(NNModelManagerHandle manager) {
    CountCall(Call::ModelUnload);
    if (nnhost::TakeCallFailure()) {
        NN_LOGE("NNModelUnload: injected failure");
        return NN_STATUS_INJECTED_FAILURE;
    }
    return Guarded("NNModelUnload", [&]() -> int {
        if (!CheckManager("NNModelUnload", manager)) {
            return NN_STATUS_INVALID_ARGUMENT;
        }
        std::lock_guard<std::mutex> lock(manager->mutex);
        return nnhost::UnloadModel(manager);
    });
}

NN_EXPORT int NNSendRequestCmd(NNModelManagerHandle manager, uint32_t cmd, void* reserved, void* request) {
    CountCall(Call::RequestCmd);
    if (nnhost::TakeCallFailure()) {
        NN_LOGE("NNSendRequestCmd: injected failure");
        return NN_STATUS_INJECTED_FAILURE;
    }
    return Guarded("NNSendRequestCmd", [&]() -> int {
        nnhost::RecordRequest(cmd, reserved, request);
        if (!CheckManager("NNSendRequestCmd", manager)) {
            return NN_STATUS_INVALID_ARGUMENT;
        }
        if (cmd != NN_GET_QUANTIZE_PARAM) {
            NN_LOGE("NNSendRequestCmd: unsupported command %u", cmd);
            return NN_STATUS_UNSUPPORTED;
        }
        auto* req = static_cast<QuantParamRequest*>(request);
        // itemSize must equal the size of QuantParamItem in this build, so a caller compiled with
        // another layout is refused before items is indexed.
        if (req == nullptr || req->itemCount == 0 || req->itemSize != sizeof(QuantParamItem) ||
            req->items == nullptr) {
            NN_LOGE("NNSendRequestCmd: malformed quantisation request");
            return NN_STATUS_INVALID_ARGUMENT;
        }
        // One lock covers the whole loop, so the items of a request are answered without a load or
        // unload in between.
        std::lock_guard<std::mutex> lock(manager->mutex);
        for (uint32_t i = 0; i < req->itemCount; ++i) {
            // The item carries the handle as an integer, so it is turned back into a pointer and
            // checked before QueryQuant gets it.
            auto* tensor = reinterpret_cast<NNTensorHandle>(static_cast<uintptr_t>(req->items[i].tensor));
            if (!CheckTensor("NNSendRequestCmd", "the", tensor)) {
                return NN_STATUS_INVALID_ARGUMENT;
            }
            nnhost::QuantParam q;
            int rc = nnhost::QueryQuant(manager, tensor, &q);
            // Results are written as the loop goes, so an error at item 2 leaves items 0 and 1
            // filled in and the rest unchanged.
            if (rc != NN_STATUS_OK) {
                return rc;
            }
            req->items[i].zeroPoint = q.zeroPoint;
            req->items[i].scale = q.scale;
        }
        return NN_STATUS_OK;
    });
}

NN_EXPORT int NNModelRun(NNModelManagerHandle manager, const char* moduleName, NNTensorHandle* inputs,
                         uint32_t inputCount, NNTensorHandle* outputs, uint32_t outputCount,
                         uint32_t timeoutMs) {
    CountCall(Call::ModelRun);
    if (nnhost::TakeCallFailure()) {
        NN_LOGE("NNModelRun: injected failure");
        return NN_STATUS_INJECTED_FAILURE;
    }
    return Guarded("NNModelRun", [&]() -> int {
        // moduleName and timeoutMs go into the record and no further; RunModel gets just the
        // manager and the two tensors.
        nnhost::RecordRun(moduleName, inputCount, outputCount, timeoutMs);
        if (!CheckManager("NNModelRun", manager)) {
            return NN_STATUS_INVALID_ARGUMENT;
        }
        if (inputs == nullptr || outputs == nullptr || inputCount != 1 || outputCount != 1) {
            NN_LOGE("NNModelRun: one input and one output tensor expected (%u, %u)", inputCount, outputCount);
            // A null array is an invalid argument, while a count other than 1 is a case the
            // adapter does not handle: two inputs in non-null arrays give NN_STATUS_UNSUPPORTED.
            return inputs == nullptr || outputs == nullptr ? NN_STATUS_INVALID_ARGUMENT
                                                           : NN_STATUS_UNSUPPORTED;
        }
        // Element 0 may be read here because the test above has ruled out null arrays and counts
        // other than 1.
        if (!CheckTensor("NNModelRun", "input", inputs[0]) ||
            !CheckTensor("NNModelRun", "output", outputs[0])) {
            return NN_STATUS_INVALID_ARGUMENT;
        }
        std::lock_guard<std::mutex> lock(manager->mutex);
        return nnhost::RunModel(manager, inputs[0], outputs[0]);
    });
}
