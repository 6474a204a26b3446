// The five exported entry points.
#include <new>

#include "VareloAlgoInterface.h"
#include "algo/CVareloAlgo.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/ScopedTimer.h"
#include "util/Trace.h"

using namespace PLQ;

namespace {

constexpr const char* kTag = "AlgoInterface";

// The bypass switch is read at every call so that it can be flipped while the host runs.
#define VARELO_RETURN_IF_BYPASSED()                                \
    do {                                                           \
        if (GetProperty(kBypassProperty)) {                        \
            VLOGI(kTag, "property = %s has set", kBypassProperty); \
            return RC_OK;                                          \
        }                                                          \
    } while (0)

// Expects a non-null `param`, which AlgoInit has tested before. Only the pointers are examined;
// whether the configuration path leads anywhere shows up later, in the algorithm's own Init.
bool CheckInitParam(const AlgoInitParam* param) {
    if (param->pAllocator == nullptr || param->configPath == nullptr) {
        VLOGE(kTag, "pAllocator = %p, configPath = %p", param->pAllocator,
              static_cast<const void*>(param->configPath));
        return false;
    }
    return true;
}

// Stops at the first missing pointer, so one error line is logged. Image sizes, strides and
// formats are not examined here; the RGB plug-in, for instance, has CheckRgbSRFrames for that.
bool CheckProcessParam(const AlgoProcessParm* param) {
    const AlgoImage* input = param->inputImg;
    const AlgoImage* output = param->outputImg;
    if (input == nullptr) {
        VLOGE(kTag, "InputImg nullptr! inputImg = %p", static_cast<const void*>(input));
        return false;
    }
    if (input->data == nullptr) {
        VLOGE(kTag, "InputImg data = %p", input->data);
        return false;
    }
    if (output == nullptr) {
        VLOGE(kTag, "outputImg nullptr! inputImg = %p", static_cast<const void*>(output));
        return false;
    }
    if (output->data == nullptr) {
        VLOGE(kTag, "outputImg data = %p", output->data);
        return false;
    }
    VLOGI(kTag, "frameNum: %d, timeStamp: %lld, rotation: %d", param->frameNum,
          static_cast<long long>(param->timeStamp), param->rotation);
    return true;
}

MySession MakeSessionSettings(uint8_t algoType) {
    MySession s;
    s.name = "VareloAlgo";
    s.value0 = 2;
    s.value1 = 7;
    s.value2 = 4;
    s.value3 = 2;
    // The only setting that depends on the algorithm type: RGB super-resolution gets the program
    // path, every other type an empty string.
    s.clProgramPath = algoType == ALGO_TYPE_RGB_SR ? ClProgramPath() : std::string();
    s.flag0 = 1;
    s.flag1 = 0;
    s.flag2 = 0;
    s.closing.clear();
    return s;
}

}  // namespace

extern "C" VARELO_API uint32_t AlgoInit(void** handle, AlgoInitParam* param, uint64_t sizeofParam) {
    VARELO_RETURN_IF_BYPASSED();
    // The size comparison catches a host built against a different layout of the structure, before
    // any field of it is read.
    if (handle == nullptr || param == nullptr || sizeofParam != sizeof(AlgoInitParam)) {
        VLOGE(kTag, "algoPtr = %p, param = %p, sizeofParam = %llu, sizeof(AlgoInitParam) = %d",
              static_cast<void*>(handle), static_cast<void*>(param),
              static_cast<unsigned long long>(sizeofParam), static_cast<int>(sizeof(AlgoInitParam)));
        return RC_InvalidArgument;
    }
    CBaseAlgo::ShowVersion();
    VLOGI(kTag, "The CVareloAlgo algo in AlgoInit %p", static_cast<void*>(handle));
    if (!CheckInitParam(param)) {
        VLOGE(kTag, "CheckInit Failed! ret = %s", ResultCodeName(RC_NullPointer));
        return RC_InvalidArgument;
    }

    // Tracing and timing begin after the argument checks, so rejected calls are not measured.
    TraceSection trace("_AlgoInit_");
    ScopedTimer timer(kTag, TIMER_UNIT_MS);
    timer.Start("_AlgoInit_");

    // With nothrow, running out of memory for the object gives null, which leaves this C interface
    // as a result code instead of an exception.
    CVareloAlgo* algo = new (std::nothrow) CVareloAlgo(MakeSessionSettings(param->algoType));
    if (algo == nullptr) {
        VLOGE(kTag, "new handle failed!");
        return RC_NullPointer;
    }
    uint32_t ret = algo->Init(param);
    // The caller receives no handle on failure, so the object has to be deleted here. The exact
    // code appears only in the log; the host sees RC_InitFailed. `*handle` is written on success
    // alone, so a host that presets it to null can tell whether an instance exists.
    if (ret != RC_OK) {
        VLOGE(kTag, "algo Init failed! ret = %s", ResultCodeName(ret));
        delete algo;
        return RC_InitFailed;
    }
    *handle = algo;
    timer.Stop();
    trace.End();
    VLOGI(kTag, "algoInit successed, handle = %p, *handle = %p", static_cast<void*>(handle), *handle);
    return RC_OK;
}

extern "C" VARELO_API uint32_t AlgoProcess(void* handle, AlgoProcessParm* param, uint64_t sizeofParam) {
    TraceSection trace("__AlgoProcess__");
    ScopedTimer timer(kTag, TIMER_UNIT_MS);
    timer.Start("__AlgoProcess__");
    // The macro returns from the enclosing function, so a bypassed call reports RC_OK with the
    // output frame unwritten. Here the trace and timer are already running, unlike in AlgoInit,
    // where the bypass comes first.
    VARELO_RETURN_IF_BYPASSED();
    if (handle == nullptr || param == nullptr || sizeofParam != sizeof(AlgoProcessParm)) {
        VLOGE(kTag,
              "AlgoProcess error, algo = %p, param = %p, sizeofParam = %llu, sizeof(AlgoProcessParm) = %d",
              handle, static_cast<void*>(param), static_cast<unsigned long long>(sizeofParam),
              static_cast<int>(sizeof(AlgoProcessParm)));
        return RC_InvalidArgument;
    }
    if (!CheckProcessParam(param)) {
        VLOGE(kTag, "AlgoProcess error,CheckInit Failed! ret = %s", ResultCodeName(RC_NullPointer));
        return RC_InvalidArgument;
    }
    // The cast cannot be verified: the handle must come from a successful AlgoInit and not yet
    // have gone through AlgoDeinit. Failure codes are passed on unchanged, while AlgoInit replaces
    // them with one code.
    uint32_t ret = static_cast<CVareloAlgo*>(handle)->Process(param);
    if (ret != RC_OK) {
        VLOGE(kTag, "algo Process failed! ret = %s", ResultCodeName(ret));
        return ret;
    }
    timer.Stop();
    trace.End();
    VLOGI(kTag, "algo process successed");
    return RC_OK;
}

extern "C" VARELO_API uint32_t AlgoReset(void* handle) {
    VARELO_RETURN_IF_BYPASSED();
    TraceSection trace("__AlgoReset");
    ScopedTimer timer(kTag, TIMER_UNIT_MS);
    timer.Start("__AlgoReset");
    VLOGI(kTag, "QVAlgoReset start....\n");
    if (handle == nullptr) {
        VLOGE(kTag, "%s handle is nllptr.\n", "AlgoReset");
        return RC_InvalidArgument;
    }
    timer.Stop();
    trace.End();
    VLOGI(kTag, "QVAlgoReset ends.\n");
    return RC_OK;
}

// Takes the address of the host's handle so that it can be cleared after the delete. A second call
// on the same variable then stops at the null test with RC_InvalidArgument instead of deleting
// twice; other copies of the handle are left dangling.
extern "C" VARELO_API uint32_t AlgoDeinit(void** handle) {
    TraceSection trace("__AlgoDeinit__");
    ScopedTimer timer(kTag, TIMER_UNIT_MS);
    timer.Start("__AlgoDeinit__");
    VARELO_RETURN_IF_BYPASSED();
    if (handle == nullptr) {
        VLOGE(kTag, "algo is nullptr");
        return RC_InvalidArgument;
    }
    VLOGI(kTag, "The CVareloAlgo algo in AlgoDeinit %p", static_cast<void*>(handle));
    if (*handle == nullptr) {
        VLOGE(kTag, "algo is nullptr");
        return RC_InvalidArgument;
    }
    CVareloAlgo* algo = static_cast<CVareloAlgo*>(*handle);
    uint32_t ret = algo->Deinit();
    // A failed Deinit is only logged. The object is deleted and RC_OK returned all the same, so
    // the host has nothing to retry.
    if (ret != RC_OK) {
        VLOGE(kTag, "algo Deinit failed! ret = %s", ResultCodeName(ret));
    }
    delete algo;
    *handle = nullptr;
    timer.Stop();
    trace.End();
    return RC_OK;
}

// Has no bypass check, so the version can be queried while the switch is set.
extern "C" VARELO_API const char* GetVersion(void) {
    return VARELO_VERSION_INFO;
}
