// The work every algorithm shares: registering the host allocator and building the
// compute session.
#pragma once

#include <cstdint>

#include "HostAllocator.h"
#include "algo/IAlgo.h"
#include "image/MySession.h"

namespace PLQ {

#define VARELO_PRODUCT_NAME "VareloAlgo V0.0.6"
#define VARELO_VERSION_INFO "textsr solve multi-shadow"

class CBaseAlgo : public IAlgo {
  public:
    explicit CBaseAlgo(const MySession& sessionSettings);
    ~CBaseAlgo() override;

    uint32_t Init(const void* allocatorDescriptor) override;
    uint32_t Process() override;
    uint32_t Deinit() override;
    uint32_t PostProcess() override;

    bool SetUp();
    static void ShowVersion();

    const MySession& SessionSettings() const { return session; }
    bool SessionBuilt() const { return sessionBuilt; }

  private:
    // Zero-filled until Init receives a descriptor. Its address is handed to RegisterAllocator, so
    // the registered pointer refers to storage inside this object.
    HostAllocatorDescriptor allocator{};
    // Becomes true only after Build succeeds; the destructor uninitialises the runtime only then,
    // so an object whose Init never got that far leaves it alone.
    bool sessionBuilt = false;
    MySession session;
};

}  // namespace PLQ
