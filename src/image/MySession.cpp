/*
 * Copies the stored settings into the process's compute session, then starts its runtime; a
 * missing session or a failed start gives false.
 */
#include "image/MySession.h"

#include "image/ComputeSession.h"
#include "util/Log.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "MySession";
}

bool MySession::Build() {
    std::shared_ptr<DMR::ISession>& session = GetComputeSession();
    if (!session) {
        VLOGE(kTag, "DMR::CreateSession failed!");
        return false;
    }
    session->SetName(name.c_str());
    session->SetPriority(value1);
    session->SetPerfLevel(value2);
    session->SetPowerLevel(value3);
    session->EnableProfiling(flag2 != 0);
    if (!clProgramPath.empty()) {
        session->AddProgram(clProgramPath.c_str(), flag0 != 0);
        session->SetBlockingSubmit(flag1 != 0);
    }
    if (!closing.empty()) {
        session->SetBuildOptions(closing.c_str());
    }
    // Comes after the setters above, so the runtime starts with the settings already in the
    // session.
    int32_t ret = DMR::InitRuntime(session);
    if (ret != 0) {
        VLOGE(kTag, " DMR::InitRuntime failed! ret =%d", ret);
        // The session outlives this call, so a failed start is undone before returning.
        DMR::UninitRuntime(session);
        return false;
    }
    return true;
}

}  // namespace PLQ
