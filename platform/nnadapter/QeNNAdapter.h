// C interface of the platform's NN adapter library (libQeNNAdapter.so), as the library
// calls it. The records cross into a closed library: their sizes and offsets are fixed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The struct behind each handle is only declared here, so callers can store and pass the pointer
// but cannot look inside it or allocate one themselves.
typedef struct NNModelManager* NNModelManagerHandle;
typedef struct NNTensor* NNTensorHandle;

enum NNDataType {
    NN_DATA_TYPE_FLOAT32 = 1,
    NN_DATA_TYPE_UINT8 = 4,
};

enum NNRequestCmd {
    NN_GET_QUANTIZE_PARAM = 4,
};

// Given to NNModelManagerCreateWithConfig.
typedef struct ManagerConfig {
    // Fills bytes 0 to 31, which puts param0 at offset 32. With three 4-byte parameters and the 20
    // bytes after them the record comes to 64.
    uint8_t reserved0[32];
    uint32_t param0;  // 8
    uint32_t param1;  // 1
    uint32_t param2;  // 1
    uint8_t reserved1[20];
} ManagerConfig;

// Given to NNTensorBufferCreateWithConfig. Width comes before height.
typedef struct TensorConfig {
    uint32_t n;
    uint32_t c;
    // A plane 640 pixels wide and 480 high is w = 640, h = 480. Both fields have the same type, so
    // the compiler does not notice swapped values.
    uint32_t w;
    uint32_t h;
    uint32_t reserved0;
    uint32_t dataType;  // NNDataType
    // Carries the record from offset 24 to 32, where the 8-byte name pointer belongs. Without
    // these bytes the pointer would sit at 24 and the record would shrink to 32 bytes.
    uint8_t reserved1[8];
    const char* name;  // tensor name in the model
} TensorConfig;

// Given to NNModelLoadFromBuffer with a count of 1.
typedef struct ModelLoadConfig {
    const char* modelName;
    const void* modelData;
    // A 32-bit byte count, so one record can describe a model of at most 4 GiB less one byte; a
    // size_t must be range-checked before it is narrowed into this field.
    uint32_t modelSize;
    uint32_t reserved0;
    uint32_t magic;   // 0x43414645
    uint32_t param0;  // 1
    uint32_t param1;  // 2
    // Spans offsets 36 to 55, so that param2 lands at 56 and param3 at 60.
    uint8_t reserved1[20];
    uint32_t param2;  // 1
    uint32_t param3;  // 1
    uint8_t reserved2[64];
} ModelLoadConfig;

// One item of a quantisation query: the tensor asked about and the answer.
typedef struct QuantParamItem {
    // A plain 64-bit integer rather than an NNTensorHandle, so a handle has to be converted
    // explicitly before it is stored here.
    uint64_t tensor;
    int32_t zeroPoint;
    float scale;
    uint8_t reserved[48];
} QuantParamItem;

// Given to NNSendRequestCmd with NN_GET_QUANTIZE_PARAM.
typedef struct QuantParamRequest {
    uint32_t itemCount;
    uint32_t itemSize;  // sizeof(QuantParamItem)
    // Points to itemCount consecutive records in the caller's memory. Each record is 64 bytes, so
    // the second item starts at byte 64.
    QuantParamItem* items;
    uint8_t reserved[40];
} QuantParamRequest;

#define NN_MODEL_LOAD_MAGIC 0x43414645u

NNModelManagerHandle NNModelManagerCreateWithConfig(const ManagerConfig* config);
void NNModelManagerDestroy(NNModelManagerHandle manager);
NNTensorHandle NNTensorBufferCreateWithConfig(NNModelManagerHandle manager, const TensorConfig* config);
void* NNTensorBufferGetData(NNTensorHandle tensor);
void NNTensorBufferDestroy(NNTensorHandle tensor);
int NNModelLoadFromBuffer(NNModelManagerHandle manager, const ModelLoadConfig* configs, uint32_t count);
int NNModelUnload(NNModelManagerHandle manager);
// The request is untyped, so nothing checks at compile time that the record matches cmd:
// NN_GET_QUANTIZE_PARAM goes with a QuantParamRequest.
int NNSendRequestCmd(NNModelManagerHandle manager, uint32_t cmd, void* reserved, void* request);
// Inputs and outputs are separate arrays of handles, each with its own element count.
int NNModelRun(NNModelManagerHandle manager, const char* moduleName, NNTensorHandle* inputs,
               uint32_t inputCount, NNTensorHandle* outputs, uint32_t outputCount, uint32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// C++ and C11 spell the compile-time assertion differently; this name lets the layout checks below
// hold for both languages.
#define NN_STATIC_ASSERT static_assert
#else
#define NN_STATIC_ASSERT _Static_assert
#endif
// The records use no packing directive: their reserved members place the fields, and these checks
// stop the build when an edit moves one. They also require 8-byte pointers, since with 4-byte ones
// modelData would fall at offset 4 instead of 8.
NN_STATIC_ASSERT(sizeof(ManagerConfig) == 64, "ManagerConfig is 64 bytes");
NN_STATIC_ASSERT(offsetof(ManagerConfig, param0) == 32, "ManagerConfig layout");
NN_STATIC_ASSERT(offsetof(ManagerConfig, param2) == 40, "ManagerConfig layout");
NN_STATIC_ASSERT(offsetof(ManagerConfig, param1) == 36, "ManagerConfig layout");
NN_STATIC_ASSERT(offsetof(ManagerConfig, reserved1) == 44, "ManagerConfig layout");
NN_STATIC_ASSERT(sizeof(TensorConfig) == 40, "TensorConfig is 40 bytes");
NN_STATIC_ASSERT(offsetof(TensorConfig, w) == 8, "TensorConfig layout");
NN_STATIC_ASSERT(offsetof(TensorConfig, h) == 12, "TensorConfig layout");
NN_STATIC_ASSERT(offsetof(TensorConfig, dataType) == 20, "TensorConfig layout");
NN_STATIC_ASSERT(offsetof(TensorConfig, reserved0) == 16, "TensorConfig layout");
NN_STATIC_ASSERT(offsetof(TensorConfig, reserved1) == 24, "TensorConfig layout");
NN_STATIC_ASSERT(offsetof(TensorConfig, name) == 32, "TensorConfig layout");
NN_STATIC_ASSERT(sizeof(ModelLoadConfig) == 128, "ModelLoadConfig is 128 bytes");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, modelData) == 8, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, modelSize) == 16, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, magic) == 24, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, reserved0) == 20, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, param0) == 28, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, reserved1) == 36, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, param3) == 60, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, param1) == 32, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, param2) == 56, "ModelLoadConfig layout");
NN_STATIC_ASSERT(offsetof(ModelLoadConfig, reserved2) == 64, "ModelLoadConfig layout");
NN_STATIC_ASSERT(sizeof(QuantParamItem) == 64, "QuantParamItem is 64 bytes");
NN_STATIC_ASSERT(offsetof(QuantParamItem, zeroPoint) == 8, "QuantParamItem layout");
NN_STATIC_ASSERT(offsetof(QuantParamItem, scale) == 12, "QuantParamItem layout");
NN_STATIC_ASSERT(offsetof(QuantParamItem, reserved) == 16, "QuantParamItem layout");
NN_STATIC_ASSERT(sizeof(QuantParamRequest) == 56, "QuantParamRequest is 56 bytes");
NN_STATIC_ASSERT(offsetof(QuantParamRequest, items) == 8, "QuantParamRequest layout");
NN_STATIC_ASSERT(offsetof(QuantParamRequest, itemSize) == 4, "QuantParamRequest layout");
NN_STATIC_ASSERT(offsetof(QuantParamRequest, reserved) == 16, "QuantParamRequest layout");
