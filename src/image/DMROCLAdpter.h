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
    void ReleaseClMemCache() override;

  private:
    std::mutex lock;
    cl_context context = nullptr;
    DMR::ImportMemFn importFn = nullptr;
    // One imported pool per buffer id, owned by the cache.
    std::unordered_map<uint32_t, cl_mem> baseCache;
};

// The process-wide adapter, built on first use.
DMROCLAdpter* GetOCLAdapter();

// Takes over one reference of `mem`: the last holder releases it. Empty for null.
ClMemPtr WrapClMem(cl_mem mem);

}  // namespace PLQ
