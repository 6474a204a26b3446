// The host NN adapter's model loading on arbitrary bytes: a malformed model gives a non-zero
// code and a log line, never a crash inside the ONNX or OpenCV runtime. A model that loads is
// asked for its quantisation and run once on a small tensor, where a shape it cannot take must
// also come back as a code.
#include <nnadapter/QeNNAdapter.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "NNAdapterTestHooks.h"

namespace {

NNTensorHandle MakeTensor(NNModelManagerHandle manager, uint32_t c, const char* name) {
    TensorConfig config;
    std::memset(&config, 0, sizeof(config));
    config.n = 1;
    config.c = c;
    config.h = 8;
    config.w = 8;
    config.dataType = NN_DATA_TYPE_FLOAT32;
    config.name = name;
    return NNTensorBufferCreateWithConfig(manager, &config);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ANDROID_LOG_TAGS", "*:S", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ManagerConfig managerConfig;
    std::memset(&managerConfig, 0, sizeof(managerConfig));
    managerConfig.param0 = 8;
    managerConfig.param1 = 1;
    managerConfig.param2 = 1;
    NNModelManagerHandle manager = NNModelManagerCreateWithConfig(&managerConfig);
    if (manager == nullptr) {
        std::abort();
    }
    ModelLoadConfig config;
    std::memset(&config, 0, sizeof(config));
    config.modelName = "fuzz";
    config.modelData = data;
    config.modelSize = static_cast<uint32_t>(size);
    config.magic = NN_MODEL_LOAD_MAGIC;
    config.param0 = 1;
    config.param1 = 2;
    config.param2 = 1;
    config.param3 = 1;
    if (NNModelLoadFromBuffer(manager, &config, 1) == NN_STATUS_OK) {
        NNTensorHandle in = MakeTensor(manager, 1, "input");
        NNTensorHandle out = MakeTensor(manager, 1, "output");
        QuantParamItem item;
        std::memset(&item, 0, sizeof(item));
        item.tensor = reinterpret_cast<uintptr_t>(in);
        QuantParamRequest request;
        std::memset(&request, 0, sizeof(request));
        request.itemCount = 1;
        request.itemSize = sizeof(QuantParamItem);
        request.items = &item;
        NNSendRequestCmd(manager, NN_GET_QUANTIZE_PARAM, nullptr, &request);
        NNModelRun(manager, "", &in, 1, &out, 1, 1000);
        NNTensorBufferDestroy(in);
        NNTensorBufferDestroy(out);
        NNModelUnload(manager);
    }
    NNModelManagerDestroy(manager);
    NNAdapterTestCounts counts;
    NNAdapterTestGetCounts(&counts);
    if (counts.liveManagers != 0 || counts.liveTensors != 0) {
        std::abort();
    }
    return 0;
}
