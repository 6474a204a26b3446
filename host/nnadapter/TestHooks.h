// The adapter's side of its test hooks: counters and copies of the last records.
#pragma once

#include <atomic>
#include <cstdint>

#include "NNAdapterTestHooks.h"

namespace nnhost {

enum class Call {
    ManagerCreate,
    ManagerDestroy,
    TensorCreate,
    TensorGetData,
    TensorDestroy,
    ModelLoad,
    ModelUnload,
    RequestCmd,
    ModelRun,
    Count
};

void CountCall(Call call);
void CountLoad(bool parsed);
void CountLive(bool manager, int delta);

// Returns true when this failable call is the one a test asked to fail.
bool TakeCallFailure();

// Returns true (once) when a test asked the next manager creation to fail.
bool TakeManagerCreateFailure();

void RecordManagerConfig(const ManagerConfig* config);
void RecordTensorConfig(const TensorConfig* config);
void RecordLoad(const ModelLoadConfig* config, uint32_t count);
void RecordRun(const char* moduleName, uint32_t inputCount, uint32_t outputCount, uint32_t timeout);
void RecordRequest(uint32_t cmd, const void* reserved, const void* request);

}  // namespace nnhost
