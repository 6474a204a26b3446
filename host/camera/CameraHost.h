/* The reference camera host: a host allocator descriptor whose buffers live in pools of
 * memfd_create shared memory, with a buffer handle (ibuf) per buffer. Buffers are carved from a
 * pool at 4096-byte aligned offsets; a buffer that fits in no pool gets a new one. Pools stay
 * mapped once made (their freed space is reused), so a pool's id and mapping stay valid for
 * anyone who imported it. Every function is thread-safe. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "HostAllocator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Offsets of buffers inside their pool are multiples of this. */
#define CAMERA_HOST_BUFFER_ALIGN 4096u
/* Size of a new pool unless CameraHostSetPoolSize says otherwise. */
#define CAMERA_HOST_DEFAULT_POOL_SIZE (32u * 1024u * 1024u)

/* The descriptor to pass as AlgoInitParam::pAllocator (static storage, never changes). */
const HostAllocatorDescriptor* CameraHostDescriptor(void);

/* A camera buffer for the host's own frames: the same as the descriptor's allocate and free.
 * Null for size 0, on an injected failure, or when no memory is left. */
void* CameraHostAllocBuffer(uint32_t size, const char* name);
void CameraHostFreeBuffer(void* address);

/* The handle of the live buffer holding `address` (any byte inside it), or null. */
HostBufferHandle* CameraHostGetIbuf(void* address);

/* Buffers allocated and not yet freed. */
int CameraHostLiveBuffers(void);
/* Pools currently mapped. */
int CameraHostPools(void);
/* Frees of addresses that were no live buffer's start (each one is ignored). */
int CameraHostUnknownFrees(void);

/* Allocations asked for so far, failed ones included. */
uint64_t CameraHostAllocations(void);

/* The n-th allocation from now fails (1: the next one); 0 or less cancels. */
void CameraHostFailNthAllocation(int n);

/* Size of pools made from now on (rounded up to CAMERA_HOST_BUFFER_ALIGN); 0 restores the
 * default. A buffer larger than this gets a pool of its own size. */
void CameraHostSetPoolSize(uint32_t bytes);

/* Unmaps and closes every pool without live buffers; returns how many were released. Their ids
 * are never handed out again. */
int CameraHostReleaseEmptyPools(void);

#ifdef __cplusplus
} /* extern "C" */
#endif
