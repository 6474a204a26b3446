// NetWork's life: construction, initialisation (engines, records, tensors, model load,
// quantisation parameters, region list) and destruction.
#include "nn/NetWork.h"

#include <cstddef>
#include <new>

#include "nn/NetParamCheck.h"
#include "nn/QuantParam.h"
#include "util/Log.h"
#include "util/ResultCode.h"
#include "util/ScopedTimer.h"
#include "util/Trace.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "VareloNetwork";

}  // namespace

NetWork::NetWork() = default;

// Tensors go first, because they were created with a model manager that the engines' destructors
// destroy. It also cleans up after a failed initialisation: whatever was made by then is held in
// the records or in mNpuHandle, and null entries are skipped.
NetWork::~NetWork() {
    VLOGI_FN(kTag, "~NetWork", "Enter func %s", "~NetWork");
    for (NetPatchParam& patch : netPatchParams) {
        if (patch.srcNpuTensor != nullptr) {
            NNTensorBufferDestroy(patch.srcNpuTensor);
            patch.srcNpuTensor = nullptr;
        }
        if (patch.dstNpuTensor != nullptr) {
            NNTensorBufferDestroy(patch.dstNpuTensor);
            patch.dstNpuTensor = nullptr;
        }
    }
    // The records all hold the same pointer, so it is freed once through record 0 and then cleared
    // in each of them.
    float* netResultF = netPatchParams[0].netResultF;
    delete[] netResultF;
    for (NetPatchParam& patch : netPatchParams) {
        patch.netResultF = nullptr;
    }
    signal.inputNpuParamQueue.Clear();
    signal.netWorkOutputQueue.Clear();
    signal.idlePatchQueue.Clear();
    delete[] mNpuHandle;  // destroys the engines in reverse order
    mNpuHandle = nullptr;
    VLOGI_FN(kTag, "~NetWork", "Exit func %s", "~NetWork");
}

// Looks for a status of 1 in the engines. Before the engines exist mNpuHandle is null and the
// answer is false.
bool NetWork::AnyEngineFailed() const {
    for (int32_t i = 0; mNpuHandle != nullptr && i < npuTaskNum; ++i) {
        if (mNpuHandle[i].status.load() == 1) {
            return true;
        }
    }
    return false;
}

// Checks the job, creates the engines, fills the records and lastly builds the region list. Call
// it once per object, since it does not release what an earlier call created. After an error the
// object is only partly set up, and what was made stays in its members until the destructor runs.
uint32_t NetWork::InitVareloNets(const uint32_t* taskNum, const NetInitParam* initParam) {
    if (taskNum == nullptr || initParam == nullptr) {
        VLOGE(kTag, "npuTaskNum %p or initParam %p is null", static_cast<const void*>(taskNum),
              static_cast<const void*>(initParam));
        return RC_NullPointer;
    }
    width = initParam->width;
    height = initParam->height;
    dstStride = initParam->dstStride;
    VLOGI(kTag, "npuTaskNum: %d", static_cast<int>(*taskNum));
    uint32_t ret = CheckNetInitParam(*taskNum, *initParam);
    if (ret != RC_OK) {
        return ret;
    }
    // Set only after the check has passed, so the value is 1 and the cast loses nothing.
    npuTaskNum = static_cast<int32_t>(*taskNum);

    mNpuHandle = new (std::nothrow) NPUEngine[npuTaskNum];
    if (mNpuHandle == nullptr) {
        VLOGE(kTag, "Malloc for mNpuHandle fail.");
        return RC_AllocFailed;
    }

    TraceSection section("__InitNetPatchParam__");
    ScopedTimer timer(kTag, TIMER_UNIT_MS);
    timer.Start("__InitNetPatchParam__");
    ret = InitNetPatchParam(initParam);
    if (ret != RC_OK) {
        VLOGE(kTag, "Init the net work patch fail.");
        return ret;
    }
    timer.Stop();
    section.End();
    for (NetPatchParam& patch : netPatchParams) {
        patch.owner = this;
    }
    InitSegmentList();
    return RC_OK;
}

// Works in two stages: first each record gets its job values and its own pair of tensors, then
// each engine loads the model and, for quantised networks, the records get their scale and zero
// point. The tensor stage has to be first, because it creates the model manager that the load
// uses.
uint32_t NetWork::InitNetPatchParam(const NetInitParam* initParam) {
    const bool quant = initParam->quantitativeNetwork;
    VLOGI(kTag, "quantitativeNetwork %d", quant ? 1 : 0);
    const int32_t dataType = quant ? NN_DATA_TYPE_UINT8 : NN_DATA_TYPE_FLOAT32;
    if (quant) {
        // One float per value of the output tensor: every channel of the output patch.
        const size_t count = static_cast<size_t>(initParam->outputNetHeight) *
                             static_cast<size_t>(initParam->outputNetWidth) *
                             static_cast<size_t>(initParam->chan);
        // The factors are widened to size_t before multiplying, so the product is not limited to
        // int32_t. An output patch of 512 x 512 with 3 channels needs 786432 floats, or 3145728
        // bytes.
        netPatchParams[0].netResultF = new (std::nothrow) float[count];
        if (netPatchParams[0].netResultF == nullptr) {
            VLOGE(kTag, "Malloc netResultF fail.");
            return RC_AllocFailed;
        }
    }
    // The quantised input copy writes the image channels only, never the constant ones, so
    // its tensor holds just those.
    const int32_t inputTensorChannels =
        quant ? initParam->inputChannel - initParam->additionalParamChannel : initParam->inputChannel;
    // The records keep raw pointers into these two members, not into initParam. They must not be
    // reassigned while the records are in use, or those pointers would dangle.
    modelPath_ = initParam->modelPath;
    modelName_ = initParam->modelName;

    TraceSection section1("InitNetPatchParam1");
    ScopedTimer timer1(kTag, TIMER_UNIT_MS);
    timer1.Start("InitNetPatchParam1");
    for (NetPatchParam& patch : netPatchParams) {
        // The copy from record 0 would also bring its tensor handles, so the record's own are
        // saved and put back. Suppose the source tensor of record 1 cannot be created: its output
        // handle is then still its own null. Without the restore it would be record 0's handle,
        // and the destructor would destroy that tensor twice.
        const NNTensorHandle srcTensor = patch.srcNpuTensor;
        const NNTensorHandle dstTensor = patch.dstNpuTensor;
        patch = netPatchParams[0];
        patch.srcNpuTensor = srcTensor;  // each record keeps the tensors made for it
        patch.dstNpuTensor = dstTensor;
        patch.overrideW = kPatchOverride;
        patch.overrideH = kPatchOverride;
        patch.width = initParam->width;
        patch.height = initParam->height;
        patch.inputChannel = initParam->inputChannel;
        patch.chan = initParam->chan;
        patch.patchHeight = initParam->inputNetHeight;
        patch.patchWidth = initParam->inputNetWidth;
        patch.outputNetHeight = initParam->outputNetHeight;
        patch.outputNetWidth = initParam->outputNetWidth;
        patch.srcBuffer = initParam->srcBuffer;
        patch.dstBuffer = initParam->dstBuffer;
        patch.dsTmpBuffer = initParam->dsTmpBuffer;
        patch.inOutRatio = initParam->inOutRatio;
        patch.isQuant = quant;
        patch.is16Bit = initParam->is16Bit;
        patch.additionalParamChannel = initParam->additionalParamChannel;
        // CheckNetInitParam has already limited this count to 0..10, the size of both arrays.
        for (int32_t k = 0; k < initParam->additionalParamChannel; ++k) {
            patch.additionalParam[k] = initParam->additionalParam[k];
        }
        patch.ptrModelName = modelName_.c_str();
        patch.modelPath = modelPath_.c_str();
        patch.netResultF = netPatchParams[0].netResultF;

        // Engine 0 makes the tensors of all records, so they belong to its manager. That fits the
        // single NPU task the check allows.
        NPUEngine& engine = mNpuHandle[0];
        patch.srcNpuTensor =
            engine.CreateTensorBuffer(batchCount, inputTensorChannels, initParam->inputNetHeight,
                                      initParam->inputNetWidth, dataType, initParam->inputTensorName);
        // The output tensor is tried only after the input tensor succeeded, so one test below
        // covers both failures. Handles already stored are left for the destructor.
        if (patch.srcNpuTensor != nullptr) {
            patch.dstNpuTensor =
                engine.CreateTensorBuffer(batchCount, initParam->chan, initParam->outputNetHeight,
                                          initParam->outputNetWidth, dataType, initParam->outputTensorName);
        }
        if (patch.srcNpuTensor == nullptr || patch.dstNpuTensor == nullptr) {
            VLOGE(kTag, "Create npu semanticsGuided buffer fail.");
            return RC_NpuFailed;
        }
    }
    timer1.Stop();
    section1.End();

    TraceSection section2("InitNetPatchParam2");
    ScopedTimer timer2(kTag, TIMER_UNIT_MS);
    timer2.Start("InitNetPatchParam2");
    for (int32_t i = 0; i < npuTaskNum; ++i) {
        NPUEngine& engine = mNpuHandle[i];
        // The signal and the model name are set before Initilize, which passes the name to the
        // loader. Record 0 is enough there, because only the model path and file name are read
        // from it and they are the same in each record.
        engine.signal = &signal;
        engine.modelName = modelName_;
        if (engine.Initilize(&netPatchParams[0]) != RC_OK) {
            VLOGE(kTag, "Initilize failed");
            return RC_Error;
        }
        // The quant test sits in the loop condition, so float networks skip the loop and keep the
        // defaults of zero point 0 and scale 1.0. For quantised ones each record is asked about
        // its own output tensor, with the model already loaded.
        for (int32_t p = 0; quant && p < kPatchRecordCount; ++p) {
            NetPatchParam& patch = netPatchParams[p];
            if (!GetQauntParam(patch.dstNpuTensor, engine.modelManager, &patch.quantZeroPoint,
                               &patch.quantScale)) {
                VLOGE(kTag, "GetQauntParam failed.");
                return RC_NpuFailed;
            }
        }
    }
    timer2.Stop();
    section2.End();
    return RC_OK;
}

}  // namespace PLQ
