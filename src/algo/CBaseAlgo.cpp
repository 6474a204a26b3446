/*
 * Registers the host's allocator, builds the compute session once per object and releases that
 * session on destruction. Init runs the two steps in that order and stops at the first failure.
 * Process, PostProcess and Deinit only log and succeed, so the session stays up after Deinit until
 * the object is destroyed.
 */
#include "algo/CBaseAlgo.h"

#include <DMR.h>

#include "BuildInfo.h"
#include "image/ComputeSession.h"
#include "image/IMMAllocator.h"
#include "util/Log.h"
#include "util/MemoryTrace.h"
#include "util/ResultCode.h"
#include "util/SecureFunc.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CBaseAlgo";
}

CBaseAlgo::CBaseAlgo(const MySession& sessionSettings) : session(sessionSettings) {}

CBaseAlgo::~CBaseAlgo() {
    if (sessionBuilt) {
        DMR::UninitRuntime(GetComputeSession());
        sessionBuilt = false;
    }
    GetMemoryTrace().ShowMemLeak();
}

uint32_t CBaseAlgo::Init(const void* allocatorDescriptor) {
    VLOG_ENTER(kTag, "Init");
    void* registered = nullptr;
    // What gets registered is the address of this object's own copy, not the host's record. A null
    // descriptor is accepted and registers null.
    if (allocatorDescriptor != nullptr) {
        memcpy_s(&allocator, sizeof(allocator), allocatorDescriptor, sizeof(allocator));
        registered = &allocator;
    }
    if (!GetAllocator(MM_POOL)->RegisterAllocator(registered)) {
        VLOGE(kTag, "RegisterAllocator Failed");
        return RC_Error;
    }
    if (!SetUp()) {
        VLOGE(kTag, "SetUp Failed");
        return RC_Error;
    }
    return RC_OK;
}

bool CBaseAlgo::SetUp() {
    // A repeated Init registers the allocator again but ends here, which keeps one build matched
    // by the single UninitRuntime in the destructor.
    if (sessionBuilt) {
        VLOGI(kTag, "Seesion Had built");
        return true;
    }
    if (!session.Build()) {
        VLOGE(kTag, "Session Build failed!");
        return false;
    }
    sessionBuilt = true;
    VLOGI(kTag, "Seesion built Success");
    return true;
}

uint32_t CBaseAlgo::Process() {
    VLOG_ENTER(kTag, "Process");
    return RC_OK;
}

uint32_t CBaseAlgo::PostProcess() {
    VLOG_ENTER(kTag, "PostProcess");
    return RC_OK;
}

uint32_t CBaseAlgo::Deinit() {
    VLOG_ENTER(kTag, "Deinit");
    return RC_OK;
}

void CBaseAlgo::ShowVersion() {
    VLOGI(kTag, "PLQCompute.%s , Version Info: %s. Last Commit: %s Compiled at %s %s From branch %s",
          VARELO_PRODUCT_NAME, VARELO_VERSION_INFO, VARELO_BUILD_COMMIT, VARELO_BUILD_TIME, VARELO_BUILD_DATE,
          VARELO_BUILD_BRANCH);
}

}  // namespace PLQ
