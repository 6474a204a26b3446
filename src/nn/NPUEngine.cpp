/*
 * Takes one NN adapter model manager through its life: the first tensor request creates it, a
 * model file read into memory is loaded into it, runs go through it, and the destructor unloads
 * and destroys it. CreateTensorBuffer therefore has to come before Initilize and RunModel, which
 * pass modelManager on without creating it. The caller also fills in modelName before Initilize,
 * which hands it to the adapter. Failures are logged and come back as a null tensor or as a code
 * other than RC_OK.
 */
#include "nn/NPUEngine.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "nn/TimeLimits.h"
#include "util/Log.h"
#include "util/RegularFile.h"
#include "util/ResultCode.h"
#include "util/ScopedTimer.h"
#include "util/SecureFunc.h"
#include "util/Trace.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "NPUEngine";
// The model file is read whole at every frame. Camera networks are a few MB (the bundled
// ones below 1 MB); a file above this is refused before anything of it is read.
constexpr long kMaxModelFileBytes = 256L * 1024 * 1024;
static_assert(kMaxModelFileBytes <= INT32_MAX, "the load record takes a signed 32-bit size");

// Lets unique_ptr close the model file on each return path of Initilize. It is not called for a
// null pointer, so a failed open needs no special case.
struct FileCloser {
    void operator()(FILE* fp) const { fclose(fp); }
};

// Gives the %p log arguments the plain void* they expect; the result is not used to write.
void* Ptr(const void* p) {
    return const_cast<void*>(p);
}

}  // namespace

NPUEngine::NPUEngine() {
    VLOGI(kTag, "NPUEngine modelManager %p   ~NPUEngine not user ,dont Destroy modelManager",
          Ptr(modelManager));
}

NPUEngine::~NPUEngine() {
    VLOGI(kTag, "~NPUEngine modelManager %p   ~NPUEngine not user ,dont Destroy modelManager",
          Ptr(modelManager));
    // Null when no tensor was ever requested, and then there is nothing to unload. A failed unload
    // is only logged, so the manager is destroyed either way.
    if (modelManager != nullptr) {
        int ret = NNModelUnload(modelManager);
        if (ret != 0) {
            VLOGE(kTag, "NNModelUnload Failed NNErrorCode=%d", ret);
        }
        NNModelManagerDestroy(modelManager);
        modelManager = nullptr;
    }
    VLOGI(kTag, "~NPUEngine modelManager %p   ~NPUEngine not user , Destroy modelManager", Ptr(nullptr));
}

NNTensorHandle NPUEngine::CreateTensorBuffer(int32_t n, int32_t c, int32_t h, int32_t w, int32_t dataType,
                                             const char* name) {
    VLOGI(kTag, "CreateTensorBuffer n= %d  c= %d h= %d w - %d", n, c, h, w);
    // The first request creates the manager and later ones reuse it, so the engine's tensors
    // belong to the same manager the model is loaded into. After a failed creation the member is
    // still null and the next call tries again.
    if (modelManager == nullptr) {
        VLOGW(kTag, "warning Manager Mem leak");
        ManagerConfig config;
        // Zeroed first so that fields not set below reach the adapter as 0 instead of leftover
        // stack bytes; the tensor and load records are treated the same way.
        memset_s(&config, sizeof(config), 0, sizeof(config));
        config.param0 = 8;
        config.param1 = 1;
        config.param2 = 1;
        modelManager = NNModelManagerCreateWithConfig(&config);
        if (modelManager == nullptr) {
            VLOGE(kTag, "Create manager fail.");
            return nullptr;
        }
        VLOGI(kTag, "modelManager:%p", Ptr(modelManager));
    }
    TensorConfig config;
    memset_s(&config, sizeof(config), 0, sizeof(config));
    config.n = static_cast<uint32_t>(n);
    config.c = static_cast<uint32_t>(c);
    config.w = static_cast<uint32_t>(w);
    config.h = static_cast<uint32_t>(h);
    config.dataType = static_cast<uint32_t>(dataType);
    // Only the pointer goes into the record, so the name must stay valid at least until the create
    // call returns.
    config.name = name;
    NNTensorHandle tensor = NNTensorBufferCreateWithConfig(modelManager, &config);
    if (tensor == nullptr) {
        VLOGE(kTag, "NNTensorBufferCreateWithConfig buffer Failed [%p]", Ptr(tensor));
        return nullptr;
    }
    return tensor;
}

uint32_t NPUEngine::Initilize(const NetPatchParam* patchParam) {
    VLOGI(kTag, "NPUEngine Initilize modelManager:%p", Ptr(modelManager));
    if (patchParam == nullptr) {
        VLOGE(kTag, "Input null patchParam.");
        return RC_InvalidArgument;
    }
    TraceSection readSection("modelBuffer");
    ScopedTimer readTimer(kTag, TIMER_UNIT_MS);
    readTimer.Start("modelBuffer");

    // The two parts are joined without a separator: "/models/" and "a.bin" give "/models/a.bin",
    // so the path has to bring its own final slash. A null part counts as empty.
    std::string modelFile = patchParam->modelPath != nullptr ? patchParam->modelPath : "";
    modelFile += patchParam->ptrModelName != nullptr ? patchParam->ptrModelName : "";
    VLOGI(kTag, "NPUEngine Initilize modelName: %s", modelName.c_str());
    VLOGI(kTag, "NPUEngine Initilize model_file: %s", modelFile.c_str());

    std::string why;
    std::unique_ptr<FILE, FileCloser> fp(OpenRegularFile(modelFile, why));
    if (!fp) {
        VLOGE(kTag, "fopen failed: %s: %s", modelFile.c_str(), why.c_str());
        return RC_OpenFailed;
    }
    if (fseek(fp.get(), 0, SEEK_END) != 0) {
        VLOGE(kTag, "fseek failed: %s: %s", modelFile.c_str(), strerror(errno));
        return RC_OpenFailed;
    }
    const long position = ftell(fp.get());
    if (position < 0) {
        VLOGE(kTag, "ftell failed: %s: %s", modelFile.c_str(), strerror(errno));
        return RC_OpenFailed;
    }
    if (position > kMaxModelFileBytes) {
        VLOGE(kTag, "model file %s holds %ld bytes, more than the limit of %ld bytes for a model",
              modelFile.c_str(), position, kMaxModelFileBytes);
        return RC_OpenFailed;
    }
    // Cannot wrap, because the limit just tested is 268435456 bytes and int32_t reaches
    // 2147483647.
    const int32_t size = static_cast<int32_t>(position);
    if (fseek(fp.get(), 0, SEEK_SET) != 0) {
        VLOGE(kTag, "fseek failed: %s: %s", modelFile.c_str(), strerror(errno));
        return RC_OpenFailed;
    }

    // With nothrow, a shortage of memory gives null and becomes RC_AllocFailed. The buffer is
    // owned until the function returns, so modelData stays valid during the whole load call.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]());
    if (!buffer) {
        VLOGE(kTag, "malloc model buffer failed, size = %d", size);
        return RC_AllocFailed;
    }
    const size_t readSize = fread(buffer.get(), 1, static_cast<size_t>(size), fp.get());
    VLOGD(kTag, "Buffer size : %zu\n", readSize);
    // A short read is refused here, so a partly filled buffer never reaches the loader.
    if (static_cast<int32_t>(readSize) != size) {
        VLOGE(kTag, "fread failed readSize = %zu, size = %zu", readSize, static_cast<size_t>(size));
        return RC_Error;
    }
    // Ends the read measurement before the load measurement starts, so the two times stay
    // separate.
    readTimer.Stop();
    readSection.End();

    TraceSection loadSection("loadmodelBuffer");
    ScopedTimer loadTimer(kTag, TIMER_UNIT_MS);
    loadTimer.Start("loadmodelBuffer");
    ModelLoadConfig config;
    memset_s(&config, sizeof(config), 0, sizeof(config));
    config.modelName = modelName.c_str();
    config.modelData = buffer.get();
    config.modelSize = static_cast<uint32_t>(size);
    config.magic = NN_MODEL_LOAD_MAGIC;
    config.param0 = 1;
    config.param1 = 2;
    config.param2 = 1;
    config.param3 = 1;
    int ret = NNModelLoadFromBuffer(modelManager, &config, 1);
    if (ret != 0) {
        VLOGE(kTag, "%s LoadFromBuffer Fail! ret=%d, \n", "Initilize", ret);
        return RC_NpuFailed;
    }
    loadTimer.Stop();
    loadSection.End();
    return RC_OK;
}

uint32_t NPUEngine::RunModel(NNTensorHandle srcTensor, NNTensorHandle dstTensor) {
    if (srcTensor == nullptr || dstTensor == nullptr) {
        VLOGE(kTag, "Input null tensor.");
        return RC_InvalidArgument;
    }
    VLOGI(kTag, "srcTensor: %p", Ptr(srcTensor));
    VLOGI(kTag, "dstTensor: %p", Ptr(dstTensor));
    VLOGI(kTag, "modelManager: %p", Ptr(modelManager));
    VLOGI(kTag, "moduleName: %s", moduleName.c_str());
    NNTensorHandle inputs[1] = {srcTensor};
    NNTensorHandle outputs[1] = {dstTensor};
    // One input and one output per run, bounded by kRunTimeoutMs. A nonzero adapter result is
    // reduced to RC_Error, so callers cannot tell its cause from the code.
    if (NNModelRun(modelManager, moduleName.c_str(), inputs, 1, outputs, 1, kRunTimeoutMs) != 0) {
        VLOGE(kTag, "NNModelRun Failed");
        return RC_Error;
    }
    return RC_OK;
}

}  // namespace PLQ
