/*
 * Runs one algorithm behind the shared base work. Init sets up the base first, then looks up the
 * plug-in by algorithm type, creates it and initialises it with the same record. Process passes
 * each frame to that plug-in, and Deinit shuts the plug-in down before the base.
 */
#include "algo/CVareloAlgo.h"

#include "algo/AlgoTable.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CVareloAlgo";
}

CVareloAlgo::CVareloAlgo(const MySession& sessionSettings) : CBaseAlgo(sessionSettings) {}

CVareloAlgo::~CVareloAlgo() {
    // Drops this object's reference before the base destructor uninitialises the runtime the
    // plug-in may depend on.
    pluginAlgoSharePtr.reset();
}

uint32_t CVareloAlgo::Init(const AlgoInitParam* param) {
    VLOG_ENTER(kTag, "Init");
    if (param == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    uint32_t ret = CBaseAlgo::Init(param->pAllocator);
    if (ret != RC_OK) {
        VLOGE(kTag, "CBaseAlgo::Init failed");
        return ret;
    }
    if (const AlgoEntry* algo = FindAlgo(param->algoType)) {
        VLOGI(kTag, "create %s handle", algo->handleName);
        pluginAlgoSharePtr = algo->create();
    } else {
        // Clearing the pointer also discards a plug-in left from an earlier Init, so the check
        // below catches an unknown type as well as a failed creation.
        VLOGE(kTag, "Varelo algo plugin is not implemented");
        pluginAlgoSharePtr.reset();
    }
    if (!pluginAlgoSharePtr) {
        VLOGE(kTag, "pluginAlgoSharePtr is nullptr");
        CBaseAlgo::Deinit();
        return RC_Error;
    }
    if (pluginAlgoSharePtr->Init(param) != RC_OK) {
        VLOGE(kTag, "pluginAlgoSharePtr::init failed");
        CBaseAlgo::Deinit();
        return RC_Error;
    }
    return RC_OK;
}

uint32_t CVareloAlgo::Process(AlgoProcessParm* param) {
    VLOG_ENTER(kTag, "Process");
    if (param == nullptr) {
        VLOGE(kTag, "param is nullptr");
        return RC_NullPointer;
    }
    uint32_t ret = CBaseAlgo::Process();
    if (ret != RC_OK) {
        return ret;
    }
    // Without a plug-in the frame fails with RC_Error. A plug-in's own error code is returned
    // unchanged, unlike in Init, where it becomes RC_Error.
    ret = pluginAlgoSharePtr ? pluginAlgoSharePtr->Process(param) : static_cast<uint32_t>(RC_Error);
    if (ret != RC_OK) {
        VLOGE(kTag, "pluginAlgoSharePtr::Process failed");
        return ret;
    }
    return CBaseAlgo::PostProcess();
}

uint32_t CVareloAlgo::Deinit() {
    VLOG_ENTER(kTag, "Deinit");
    if (pluginAlgoSharePtr) {
        uint32_t ret = pluginAlgoSharePtr->Deinit();
        // A plug-in failure is only logged; the caller gets the base result.
        if (ret != RC_OK) {
            VLOGE(kTag, "pluginAlgoSharePtr::Deinit failed! ret = %s", ResultCodeName(ret));
        }
    }
    return CBaseAlgo::Deinit();
}

}  // namespace PLQ
