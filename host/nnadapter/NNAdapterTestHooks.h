// Test hooks of the host NN adapter (not part of the platform's interface): call counters,
// the records of the last calls, failure injection and the network cache.
#pragma once

#include <nnadapter/QeNNAdapter.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the host adapter; every failure is non-zero.
enum NNHostStatus {
    NN_STATUS_OK = 0,
    NN_STATUS_INVALID_ARGUMENT = 1,  // null or unknown handle, malformed record
    NN_STATUS_NO_MODEL = 2,          // the manager has no model loaded
    NN_STATUS_BAD_MODEL = 3,         // empty, junk or truncated model, or bad test metadata
    NN_STATUS_BIND_FAILED = 4,       // a tensor name the model lacks
    NN_STATUS_SHAPE_MISMATCH = 5,    // the network's output does not fit the output tensor
    NN_STATUS_RUN_FAILED = 6,        // the network rejected the input (shape, channels)
    NN_STATUS_INJECTED_FAILURE = 7,  // a failure asked for by the model's metadata
    NN_STATUS_UNSUPPORTED = 8,       // a command or a count the adapter does not handle
    NN_STATUS_INTERNAL = 9,          // anything unexpected (allocation failure, ...)
};

typedef struct NNAdapterTestCounts {
    // Calls of each entry point, valid or not.
    uint64_t managerCreate;
    uint64_t managerDestroy;
    uint64_t tensorCreate;
    uint64_t tensorGetData;
    uint64_t tensorDestroy;
    uint64_t modelLoad;
    uint64_t modelUnload;
    uint64_t requestCmd;
    uint64_t modelRun;
    // Successful loads served by an already-parsed network, and loads that parsed one.
    uint64_t cacheHits;
    uint64_t cacheMisses;
    // Managers and tensors created and not yet destroyed.
    int64_t liveManagers;
    int64_t liveTensors;
} NNAdapterTestCounts;

void NNAdapterTestGetCounts(NNAdapterTestCounts* out);

// Sum of the entry-point call counters: equal before and after means "no call".
static inline uint64_t NNAdapterTestTotalCalls(const NNAdapterTestCounts* c) {
    return c->managerCreate + c->managerDestroy + c->tensorCreate + c->tensorGetData + c->tensorDestroy +
           c->modelLoad + c->modelUnload + c->requestCmd + c->modelRun;
}

// Copies of the records of the most recent calls, with the strings they pointed to.
typedef struct NNAdapterTestLastCalls {
    ManagerConfig managerConfig;
    TensorConfig tensorConfig;
    char tensorName[128];
    ModelLoadConfig loadConfig;
    uint32_t loadCount;
    char loadModelName[256];
    char runModuleName[128];
    int runModuleNameNull;
    uint32_t runInputCount;
    uint32_t runOutputCount;
    uint32_t runTimeout;
    uint32_t requestCommand;
    int requestReservedNull;
    QuantParamRequest request;
    QuantParamItem requestItem;  // the first item as the caller filled it, before the answer
} NNAdapterTestLastCalls;

void NNAdapterTestGetLastCalls(NNAdapterTestLastCalls* out);

// Calls that can report a failure: every entry point but the two destroy functions.
static inline uint64_t NNAdapterTestFailableCalls(const NNAdapterTestCounts* c) {
    return c->managerCreate + c->tensorCreate + c->tensorGetData + c->modelLoad + c->modelUnload +
           c->requestCmd + c->modelRun;
}

// The n-th failable call from now (1: the next one) fails as an NPU would: the create and
// data functions return null, the others NN_STATUS_INJECTED_FAILURE; 0 or less cancels.
void NNAdapterTestFailNthCall(int n);

// The next NNModelManagerCreateWithConfig returns null (once).
void NNAdapterTestFailNextManagerCreate(void);

// Forgets every parsed network that no manager holds, so the next load parses again.
void NNAdapterTestClearCache(void);

#ifdef __cplusplus
}
#endif
