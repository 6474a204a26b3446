/* The test rpcmem library: the six rpcmem/FastRPC functions over malloc, recording every call
 * so that tests can check the arguments the library passed. Tests load it by path with dlopen
 * (as the library does) and reach the record through RpcmemTestGetRecord. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RpcmemTestRecord {
    int initCalls;
    int deinitCalls;
    int allocCalls;
    int freeCalls;
    int toFdCalls;
    int registerCalls;
    int lastHeapId;
    uint32_t lastFlags;
    int lastSize;
    void* lastFreed;
    void* lastRegisterAddr;
    int lastRegisterSize;
    int lastRegisterFd;
} RpcmemTestRecord;

/* The fd rpcmem_to_fd answers for a live buffer (the same for all of them); -1 otherwise. */
#define RPCMEM_TEST_FD 77

void RpcmemTestGetRecord(RpcmemTestRecord* out);
void RpcmemTestReset(void);
typedef void (*RpcmemTestGetRecordFn)(RpcmemTestRecord*);
typedef void (*RpcmemTestResetFn)(void);

/* The functions the library looks up. */
void rpcmem_init(void);
void rpcmem_deinit(void);
void* rpcmem_alloc(int heapid, uint32_t flags, int size);
void rpcmem_free(void* po);
int rpcmem_to_fd(void* po);
void remote_register_buf(void* buf, int size, int fd);

#ifdef __cplusplus
}
#endif
