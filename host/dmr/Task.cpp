/*
 * Runs a task's launch function and tracks its outcome until the work is done. Submit calls the
 * launch; WaitFinish, called by Submit itself for a blocking session or otherwise by the task's
 * user, drains the command queue and keeps a launch error over a later clFinish error. A kernel
 * task takes its kernel by name from the session, whose programs must have been built by
 * InitRuntime before that.
 */
#include <chrono>

#include "Device.h"
#include "HostLog.h"
#include "Session.h"

namespace DMR {

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CTaskBase::CTaskBase(std::shared_ptr<ISession> session) : session_(std::move(session)) {}

CTaskBase::~CTaskBase() = default;

void CTaskBase::SetLaunch(std::function<int32_t()> launch) {
    launch_ = std::move(launch);
}

int32_t CTaskBase::Submit() {
    if (!launch_) {
        host::Log(ANDROID_LOG_DEBUG, "task submitted without a launch");
        // An error already in status_ is kept and returned; DMR_ERR_NO_LAUNCH replaces only
        // DMR_OK.
        if (status_ == DMR_OK) {
            status_ = DMR_ERR_NO_LAUNCH;
        }
        return status_;
    }
    submitTimeNs_ = NowNs();
    status_ = launch_();
    // Set even when the launch failed, so WaitFinish still drains anything enqueued before the
    // error.
    launched_ = true;
    host::Session* s = host::AsHostSession(session_.get());
    if (s != nullptr && s->BlockingSubmit()) {
        return WaitFinish();
    }
    return status_;
}

int32_t CTaskBase::WaitFinish() {
    if (!launched_) {
        return status_;
    }
    // Cleared first, so a second WaitFinish without a new Submit returns the status without
    // touching the queue.
    launched_ = false;
    IOCLInterface* ocl = GetOCLInterface(session_.get());
    if (ocl != nullptr && ocl->GetCommandQueue() != nullptr) {
        // Sessions share the device's one queue, so this also waits for work that other tasks put
        // on it.
        cl_int err = clFinish(ocl->GetCommandQueue());
        if (err != CL_SUCCESS && status_ == DMR_OK) {
            status_ = err;
        }
    }
    host::Session* s = host::AsHostSession(session_.get());
    if (s != nullptr && s->Profiling()) {
        host::Log(ANDROID_LOG_DEBUG, "task ran in %.3f ms, status %d",
                  static_cast<double>(NowNs() - submitTimeNs_) / 1e6, status_);
    }
    return status_;
}

std::shared_ptr<ISession> CTaskBase::GetSession() const {
    return session_;
}

int32_t CTaskBase::GetStatus() const {
    return status_;
}

void CTaskBase::SetStatus(int32_t status) {
    status_ = status;
}

COCLTask::COCLTask(const char* kernelName, std::shared_ptr<ISession> session)
    : CTaskBase(std::move(session)), kernelName_(kernelName != nullptr ? kernelName : "") {}

COCLTask::~COCLTask() {
    if (kernel_ != nullptr) {
        clReleaseKernel(kernel_);
    }
}

bool COCLTask::GetKernelByName() {
    host::Session* s = host::AsHostSession(GetSession().get());
    if (s == nullptr) {
        host::Log(ANDROID_LOG_ERROR, "kernel %s: invalid session", kernelName_.c_str());
        return false;
    }
    cl_kernel kernel = s->CreateKernel(kernelName_);
    if (kernel == nullptr) {
        return false;
    }
    // The old kernel is released only once the new one exists, so a failed lookup leaves the task
    // with the kernel it had.
    if (kernel_ != nullptr) {
        clReleaseKernel(kernel_);
    }
    kernel_ = kernel;
    return true;
}

cl_kernel COCLTask::GetKernel() const {
    return kernel_;
}

const std::string& COCLTask::GetKernelName() const {
    return kernelName_;
}

}  // namespace DMR
