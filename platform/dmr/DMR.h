// The compute framework libDMR.so (namespace DMR) as the library calls it: one session
// per process that owns the OpenCL programs, the OpenCL objects behind it, and tasks that
// run one kernel launch each.
//
// A typical run:
//   auto session = DMR::CreateSession();          // may be empty
//   session->SetName("VareloAlgo");
//   session->SetPriority(7); session->SetPerfLevel(4); session->SetPowerLevel(2);
//   session->EnableProfiling(false);
//   session->AddProgram("/odm/etc/camera/libcl/deblur.cl", true);
//   session->SetBlockingSubmit(false);
//   DMR::InitRuntime(session);                    // 0 = success
//   auto task = std::make_shared<DMR::COCLTask>("clYUVtoRGB", session);
//   if (task->GetKernelByName()) { clSetKernelArg(task->GetKernel(), ...); task->SetLaunch(...); }
//   task->Submit(); task->WaitFinish();
//   DMR::UninitRuntime(session);
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DMR {

// Results of InitRuntime and of task status.
enum DMRResult : int32_t {
    DMR_OK = 0,
    DMR_ERR_INVALID_SESSION = -1,  // null session, or one this framework did not create
    DMR_ERR_NO_DEVICE = -2,        // a program was asked for and no OpenCL device exists
    DMR_ERR_PROGRAM = -3,          // a program file could not be read or did not build
    DMR_ERR_NO_LAUNCH = -4,        // a task was submitted without a launch attached
};

// Settings of one session. Every setting may be changed before InitRuntime; a later
// InitRuntime picks up programs added since.
class ISession {
  public:
    virtual ~ISession() = default;

    // Name shown in the framework's log lines.
    virtual void SetName(const char* name) = 0;
    // Scheduling hints of the phone's GPU driver (queue priority, performance level, power
    // level). A desktop OpenCL device has none of these: the values are kept and logged.
    virtual void SetPriority(int32_t priority) = 0;
    virtual void SetPerfLevel(int32_t level) = 0;
    virtual void SetPowerLevel(int32_t level) = 0;
    // When on, every task logs (level D) how long it took from Submit to WaitFinish.
    virtual void EnableProfiling(bool enable) = 0;
    // An OpenCL C source file whose kernels become findable by name once InitRuntime has
    // built it. A required program that cannot be built fails InitRuntime; an optional one
    // is logged and skipped.
    virtual void AddProgram(const char* path, bool required) = 0;
    // When on, Submit waits for the device; otherwise WaitFinish does.
    virtual void SetBlockingSubmit(bool blocking) = 0;
    // Options handed to the OpenCL compiler for every program ("" for none).
    virtual void SetBuildOptions(const char* options) = 0;
};

// A new session, or an empty pointer when it cannot be created.
std::shared_ptr<ISession> CreateSession();

// Opens the OpenCL device when a program asks for one and builds the programs added so far.
// Calls are counted: every InitRuntime, successful or not, is undone by one UninitRuntime.
// When the count returns to 0 the session's programs are released and forgotten (a later
// InitRuntime builds the programs added after that). A program that fails to build is
// forgotten at once. A session without programs initialises without any OpenCL device.
int32_t InitRuntime(const std::shared_ptr<ISession>& session);
int32_t UninitRuntime(const std::shared_ptr<ISession>& session);

// Wraps a whole shared-memory pool (its CPU mapping `address`, its file descriptor, its
// size) in a buffer that uses that memory directly; status 0 on success.
using ImportMemFn = cl_mem (*)(void* address, int32_t fd, size_t size, int32_t* status);

// The OpenCL objects behind a session. They live until the process exits, so a caller may
// keep them beyond UninitRuntime.
class IOCLInterface {
  public:
    virtual cl_context GetContext() = 0;
    virtual cl_command_queue GetCommandQueue() = 0;
    virtual ImportMemFn GetImportMemFn() = 0;

  protected:
    ~IOCLInterface() = default;
};

// The session's OpenCL interface (opening the device on first use), or null when there is
// no OpenCL device or the session is not one of this framework's.
IOCLInterface* GetOCLInterface(ISession* session);

// One unit of work: a launch callable run once when the task executes.
class CTaskBase {
  public:
    explicit CTaskBase(std::shared_ptr<ISession> session);
    virtual ~CTaskBase();
    CTaskBase(const CTaskBase&) = delete;
    CTaskBase& operator=(const CTaskBase&) = delete;

    // The launch slot: the callable's result becomes the task's status.
    void SetLaunch(std::function<int32_t()> launch);
    // Runs the launch (enqueueing its commands). Without a launch nothing runs and the status
    // becomes DMR_ERR_NO_LAUNCH unless it already holds a failure. Returns the status.
    int32_t Submit();
    // Returns once the commands the launch enqueued have run on the device; the status.
    int32_t WaitFinish();
    std::shared_ptr<ISession> GetSession() const;
    int32_t GetStatus() const;
    void SetStatus(int32_t status);

  private:
    std::shared_ptr<ISession> session_;
    std::function<int32_t()> launch_;
    int32_t status_ = DMR_OK;
    bool launched_ = false;
    int64_t submitTimeNs_ = 0;
};

// A task that launches one kernel of the session's programs.
class COCLTask : public CTaskBase {
  public:
    COCLTask(const char* kernelName, std::shared_ptr<ISession> session);
    ~COCLTask() override;

    // Looks the kernel up in the session's built programs. Each task holds its own kernel
    // object, so tasks on different threads may set arguments at the same time.
    bool GetKernelByName();
    cl_kernel GetKernel() const;
    const std::string& GetKernelName() const;

  private:
    std::string kernelName_;
    cl_kernel kernel_ = nullptr;
};

}  // namespace DMR
