/*
 * Hands out one allocator per kind, each a function-local static built on the first request for
 * that kind; callers share the object and must not delete it.
 */
#include "image/HeapMMAllocator.h"
#include "image/IMMAllocator.h"
#include "image/OmbrelMMPoolAllocator.h"
#include "image/QcomRPCMMAllocator.h"

namespace PLQ {

IMMAllocator* GetAllocator(int32_t kind) {
    switch (kind) {
        case MM_POOL: {
            static OmbrelMMPoolAllocator pool;
            return &pool;
        }
        case MM_RPC: {
            static QcomRPCMMAllocator rpc;
            return &rpc;
        }
        default: {
            static HeapMMAllocator heap;
            return &heap;
        }
    }
}

}  // namespace PLQ
