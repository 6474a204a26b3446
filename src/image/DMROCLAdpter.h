// The OpenCL adapter over the compute framework: imports each camera pool once and hands
// out sub-buffers of it; copies foreign memory into new buffers.
#pragma once

#include <DMR.h>

#include <mutex>
#include <unordered_map>

#include "image/OCLAdpterInterface.h"

namespace PLQ {

class DMROCLAdpter : public OCLAdpterInterface {
  public:
    DMROCLAdpter();
    // The cache owns its imported pools: they go with it.
    ~DMROCLAdpter() override;
    DMROCLAdpter(const DMROCLAdpter&) = delete;
    DMROCLAdpter& operator=(const DMROCLAdpter&) = delete;

    bool LoadOCLInterface();
    ClMemPtr CreateClMem(void* hostPtr, int32_t size, int32_t* status) override;
    ClMemPtr ConverIBufToClMem(HostBufferHandle* ibuf, int32_t* status) override;
    // The `bytes` bytes at `address` inside the camera buffer `ibuf`, sharing its memory: the
    // buffer's own object (as ConverIBufToClMem) when `address` is the buffer's start, else a
    // sub-buffer of the imported pool at the region's offset in the pool. A region that is
    // empty or leaves the buffer fails with CL_INVALID_VALUE; one whose offset in the pool
    // the device cannot start a sub-buffer at (CL_DEVICE_MEM_BASE_ADDR_ALIGN) fails with
    // CL_MISALIGNED_SUB_BUFFER_OFFSET before anything is imported: only a copy can serve it.
    ClMemPtr ConverIBufRegionToClMem(HostBufferHandle* ibuf, const void* address, size_t bytes,
                                     int32_t* status);
    void ReleaseClMemCache() override;

  private:
    // Both conversions: `region` null means the whole buffer (its offset and size in the
    // pool), else the region of the pool to view. Named as the interface's operation, whose
    // log lines it writes.
    ClMemPtr ConverIBufToClMem(HostBufferHandle* ibuf, const cl_buffer_region* region, int32_t* status);

    std::mutex lock;
    cl_context context = nullptr;
    DMR::ImportMemFn importFn = nullptr;
    // The devices' sub-buffer alignment, and the context it was asked of (under `lock`).
    cl_context alignmentContext = nullptr;
    size_t subBufferAlignment = 1;
    // One imported pool per buffer id, owned by the cache.
    std::unordered_map<uint32_t, cl_mem> baseCache;
};

// The process-wide adapter, built on first use.
DMROCLAdpter* GetOCLAdapter();

// Takes over one reference of `mem`: the last holder releases it. Empty for null.
ClMemPtr WrapClMem(cl_mem mem);

}  // namespace PLQ
