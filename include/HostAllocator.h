/* The two records the camera host shares with the library: its allocator descriptor and the
 * per-buffer handle (ibuf) it returns for any address inside its buffers. Plain C layout, so
 * that a host written in C can include it too. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostBufferHandle HostBufferHandle;

/* Every entry is called with the handle itself as first argument. */
struct HostBufferHandle {
    void* (*GetAddress)(HostBufferHandle* self);
    void* unused1;
    uint32_t (*GetSize)(HostBufferHandle* self);
    int32_t (*GetSharedFD)(HostBufferHandle* self);
    bool (*InvalidCache)(HostBufferHandle* self);
    bool (*FlushCache)(HostBufferHandle* self);
    void* unused6;
    void* unused7;
    void* unused8;
    uint32_t (*GetOffset)(HostBufferHandle* self);
    int32_t (*GetPoolSize)(HostBufferHandle* self);
    uint32_t (*GetBufId)(HostBufferHandle* self);
    uint64_t (*GetDevIOVA)(HostBufferHandle* self, uint32_t devType);
};

/* The host's allocator: four function pointers, 32 bytes. */
typedef struct HostAllocatorDescriptor {
    void* (*Allocate)(uint32_t size, const char* name, int32_t* reserve);
    void* unused1;
    void (*Free)(void* ptr, const char* name, int32_t* reserve);
    HostBufferHandle* (*GetIbuf)(void* address);
} HostAllocatorDescriptor;

#ifdef __cplusplus
}  // extern "C"
#define VARELO_HOST_RECORD_ASSERT static_assert
#else
#define VARELO_HOST_RECORD_ASSERT _Static_assert
#endif

VARELO_HOST_RECORD_ASSERT(sizeof(HostAllocatorDescriptor) == 32, "the descriptor is four pointers");
VARELO_HOST_RECORD_ASSERT(offsetof(HostAllocatorDescriptor, Free) == 16, "descriptor layout");
VARELO_HOST_RECORD_ASSERT(offsetof(HostAllocatorDescriptor, GetIbuf) == 24, "descriptor layout");
VARELO_HOST_RECORD_ASSERT(offsetof(HostBufferHandle, GetSharedFD) == 24, "handle layout");
VARELO_HOST_RECORD_ASSERT(offsetof(HostBufferHandle, GetOffset) == 72, "handle layout");
VARELO_HOST_RECORD_ASSERT(offsetof(HostBufferHandle, GetDevIOVA) == 96, "handle layout");
VARELO_HOST_RECORD_ASSERT(sizeof(HostBufferHandle) == 104, "thirteen entries");
