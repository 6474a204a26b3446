/*
 * Sends the NN adapter a request holding one item and copies out the zero point and scale it finds
 * there afterwards.
 */
#include "nn/QuantParam.h"

#include "util/Log.h"
#include "util/SecureFunc.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "VareloNetwork";
}

bool GetQauntParam(NNTensorHandle tensor, NNModelManagerHandle manager, int32_t* zeroPointOut,
                   float* scaleOut) {
    QuantParamItem item;
    memset_s(&item, sizeof(item), 0, sizeof(item));
    // The handle crosses the request as a 64-bit integer, whatever the pointer size.
    item.tensor = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(tensor));
    // Neutral start values: an item left unfilled by a successful call gives 1.0 * (0 + q) = q.
    item.zeroPoint = 0;
    item.scale = 1.0f;
    QuantParamRequest request;
    memset_s(&request, sizeof(request), 0, sizeof(request));
    request.itemCount = 1;
    request.itemSize = sizeof(QuantParamItem);
    request.items = &item;
    int ret = NNSendRequestCmd(manager, NN_GET_QUANTIZE_PARAM, nullptr, &request);
    if (ret != 0) {
        VLOGE(kTag, "NN_GET_QUANTIZE_PARAM fail. ret=%d", ret);
        return false;
    }
    *zeroPointOut = item.zeroPoint;
    *scaleOut = item.scale;
    VLOGI(kTag, "GetQauntParam:(%d,%f)", item.zeroPoint, static_cast<double>(item.scale));
    return true;
}

}  // namespace PLQ
