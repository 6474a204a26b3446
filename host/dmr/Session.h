// The host's session: settings, a count of InitRuntime calls and the built programs.
#pragma once

#include <DMR.h>

#include <mutex>
#include <string>
#include <vector>

namespace DMR {
namespace host {

class Session : public ISession {
  public:
    void SetName(const char* name) override;
    void SetPriority(int32_t priority) override;
    void SetPerfLevel(int32_t level) override;
    void SetPowerLevel(int32_t level) override;
    void EnableProfiling(bool enable) override;
    void AddProgram(const char* path, bool required) override;
    void SetBlockingSubmit(bool blocking) override;
    void SetBuildOptions(const char* options) override;

    int32_t Init();
    int32_t Uninit();
    // A new kernel object of that name from a built program, or null.
    cl_kernel CreateKernel(const std::string& kernelName);
    bool Profiling();
    bool BlockingSubmit();

  private:
    struct Program {
        std::string path;
        bool required = false;
        cl_program program = nullptr;
        std::vector<std::string> kernels;
    };
    int32_t Build(Program& p, cl_device_id device, cl_context context);
    void ReleasePrograms();

    std::mutex mutex_;
    std::string name_;
    int32_t priority_ = 0;
    int32_t perfLevel_ = 0;
    int32_t powerLevel_ = 0;
    bool profiling_ = false;
    bool blocking_ = false;
    std::string buildOptions_;
    std::vector<Program> programs_;
    int initCount_ = 0;
};

// The host session behind an ISession, or null for a foreign one.
Session* AsHostSession(ISession* session);

}  // namespace host
}  // namespace DMR
