/*
 * Keeps a session's settings and OpenCL programs, and provides the free functions that create,
 * start and stop sessions. AddProgram only lists a path; the next InitRuntime reads and builds the
 * source through Build, and CreateKernel then finds kernels by name in what was built. Init and
 * Uninit are counted, and the Uninit that brings the count to zero releases the programs and
 * empties the list, so paths must be added again before another start. Public methods lock one
 * non-recursive mutex, so the private helpers rely on the caller's lock and must not call public
 * methods.
 */
#include "Session.h"

#include <fstream>
#include <iterator>
#include <new>
#include <sstream>

#include "Device.h"
#include "HostLog.h"

namespace DMR {
namespace host {

namespace {

// Lets a null C string be stored as an empty one, since building a std::string from null is
// undefined.
const char* Str(const char* s) {
    return s != nullptr ? s : "";
}

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is no error here; only bad(), a failed read, is. An empty file
    // gives true and empty text.
    return !in.bad();
}

std::string BuildLog(cl_program program, cl_device_id device) {
    size_t size = 0;
    if (clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS) {
        return std::string();
    }
    std::string log(size, '\0');
    clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, size, &log[0], nullptr);
    // The reported size includes the terminating NUL, which would otherwise stay in the string and
    // be logged as part of the last line.
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) {
        log.pop_back();
    }
    return log;
}

std::vector<std::string> KernelNames(cl_program program) {
    size_t size = 0;
    std::vector<std::string> names;
    if (clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
        return names;
    }
    std::string all(size, '\0');
    clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, &all[0], nullptr);
    // Going through c_str() drops the terminating NUL that the size includes; left in, it would
    // make the last name differ from the one CreateKernel looks for. A list such as blur;sharpen
    // gives blur and sharpen.
    std::stringstream in(all.c_str());
    std::string name;
    while (std::getline(in, name, ';')) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

void Session::SetName(const char* name) {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = Str(name);
    Log(ANDROID_LOG_DEBUG, "[%s] SetName", name_.c_str());
}

void Session::SetPriority(int32_t priority) {
    std::lock_guard<std::mutex> lock(mutex_);
    priority_ = priority;
    Log(ANDROID_LOG_DEBUG, "[%s] SetPriority(%d)", name_.c_str(), priority);
}

void Session::SetPerfLevel(int32_t level) {
    std::lock_guard<std::mutex> lock(mutex_);
    perfLevel_ = level;
    Log(ANDROID_LOG_DEBUG, "[%s] SetPerfLevel(%d)", name_.c_str(), level);
}

void Session::SetPowerLevel(int32_t level) {
    std::lock_guard<std::mutex> lock(mutex_);
    powerLevel_ = level;
    Log(ANDROID_LOG_DEBUG, "[%s] SetPowerLevel(%d)", name_.c_str(), level);
}

void Session::EnableProfiling(bool enable) {
    std::lock_guard<std::mutex> lock(mutex_);
    profiling_ = enable;
    Log(ANDROID_LOG_DEBUG, "[%s] EnableProfiling(%d)", name_.c_str(), enable ? 1 : 0);
}

void Session::AddProgram(const char* path, bool required) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string p = Str(path);
    Log(ANDROID_LOG_DEBUG, "[%s] AddProgram(%s, %d)", name_.c_str(), p.c_str(), required ? 1 : 0);
    // A path is listed once. Adding it again can make it required but never optional: false then
    // true gives true, and so does true then false.
    for (Program& existing : programs_) {
        if (existing.path == p) {
            existing.required = existing.required || required;
            return;
        }
    }
    Program program;
    program.path = p;
    program.required = required;
    programs_.push_back(std::move(program));
}

void Session::SetBlockingSubmit(bool blocking) {
    std::lock_guard<std::mutex> lock(mutex_);
    blocking_ = blocking;
    Log(ANDROID_LOG_DEBUG, "[%s] SetBlockingSubmit(%d)", name_.c_str(), blocking ? 1 : 0);
}

void Session::SetBuildOptions(const char* options) {
    std::lock_guard<std::mutex> lock(mutex_);
    buildOptions_ = Str(options);
    Log(ANDROID_LOG_DEBUG, "[%s] SetBuildOptions(%s)", name_.c_str(), buildOptions_.c_str());
}

bool Session::Profiling() {
    std::lock_guard<std::mutex> lock(mutex_);
    return profiling_;
}

bool Session::BlockingSubmit() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocking_;
}

// Runs with mutex_ held by Init. It sets p.program and p.kernels only after a successful build, so
// a null program means not built, which Init and CreateKernel test for.
int32_t Session::Build(Program& p, cl_device_id device, cl_context context) {
    std::string source;
    if (!ReadFile(p.path, &source)) {
        Log(ANDROID_LOG_ERROR, "[%s] cannot read program %s", name_.c_str(), p.path.c_str());
        return DMR_ERR_PROGRAM;
    }
    const char* text = source.c_str();
    size_t length = source.size();
    cl_int err = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context, 1, &text, &length, &err);
    if (program == nullptr || err != CL_SUCCESS) {
        Log(ANDROID_LOG_ERROR, "[%s] clCreateProgramWithSource(%s) failed: %d", name_.c_str(), p.path.c_str(),
            err);
        return DMR_ERR_PROGRAM;
    }
    // With no callback given, clBuildProgram returns only when the build is done, so err and the
    // build log are final here.
    err = clBuildProgram(program, 1, &device, buildOptions_.c_str(), nullptr, nullptr);
    if (err != CL_SUCCESS) {
        Log(ANDROID_LOG_ERROR, "[%s] build of %s failed: %d", name_.c_str(), p.path.c_str(), err);
        std::stringstream log(BuildLog(program, device));
        std::string line;
        while (std::getline(log, line)) {
            Log(ANDROID_LOG_ERROR, "[%s] build log: %s", name_.c_str(), line.c_str());
        }
        clReleaseProgram(program);
        return DMR_ERR_PROGRAM;
    }
    p.program = program;
    p.kernels = KernelNames(program);
    Log(ANDROID_LOG_INFO, "[%s] built %s: %u kernel(s)", name_.c_str(), p.path.c_str(),
        static_cast<unsigned>(p.kernels.size()));
    return DMR_OK;
}

int32_t Session::Init() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Raised before any build, so a call that returns an error has been counted too and needs its
    // own Uninit before the count can reach zero.
    ++initCount_;
    Log(ANDROID_LOG_DEBUG,
        "[%s] InitRuntime(#%d): priority %d perf %d power %d profiling %d blocking %d options \"%s\" "
        "programs "
        "%u",
        name_.c_str(), initCount_, priority_, perfLevel_, powerLevel_, profiling_ ? 1 : 0, blocking_ ? 1 : 0,
        buildOptions_.c_str(), static_cast<unsigned>(programs_.size()));
    for (size_t i = 0; i < programs_.size();) {
        Program& p = programs_[i];
        // Built by an earlier Init and kept, so repeated calls build only the entries that still
        // have no program.
        if (p.program != nullptr) {
            ++i;
            continue;
        }
        int32_t ret = DMR_OK;
        // Asked for inside the loop, so a session with nothing left to build succeeds even without
        // a device.
        Device* device = OpenDevice();
        if (device == nullptr) {
            Log(ANDROID_LOG_ERROR, "[%s] no OpenCL device to build %s", name_.c_str(), p.path.c_str());
            ret = DMR_ERR_NO_DEVICE;
        } else {
            ret = Build(p, device->device, device->context);
        }
        if (ret == DMR_OK) {
            ++i;
            continue;
        }
        // A program that did not build is forgotten, so that a later InitRuntime does not fail on it again.
        bool required = p.required;
        // The flag was copied first because p no longer refers to this entry after the erase. The
        // next entry moves into the slot, so i stays: with A, B and C listed and B failing at i =
        // 1, C is tried next at i = 1.
        programs_.erase(programs_.begin() + static_cast<std::ptrdiff_t>(i));
        // An optional program just drops out and the loop goes on. A required one ends the call,
        // and the entries after it stay listed and unbuilt for a later Init.
        if (required) {
            return ret;
        }
    }
    return DMR_OK;
}

// Needs mutex_ held. Kernels made earlier stay usable, because OpenCL deletes a program only after
// its kernels are gone.
void Session::ReleasePrograms() {
    for (Program& p : programs_) {
        if (p.program != nullptr) {
            clReleaseProgram(p.program);
        }
    }
    programs_.clear();
}

int32_t Session::Uninit() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An extra Uninit changes nothing and still returns DMR_OK, so the count cannot go below zero.
    if (initCount_ == 0) {
        Log(ANDROID_LOG_WARN, "[%s] UninitRuntime without InitRuntime", name_.c_str());
        return DMR_OK;
    }
    --initCount_;
    Log(ANDROID_LOG_DEBUG, "[%s] UninitRuntime(%d left)", name_.c_str(), initCount_);
    if (initCount_ == 0) {
        ReleasePrograms();
    }
    return DMR_OK;
}

cl_kernel Session::CreateKernel(const std::string& kernelName) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first built program that lists the name decides: if clCreateKernel fails there, later
    // programs are not tried. The caller owns the returned kernel and must release it.
    for (const Program& p : programs_) {
        if (p.program == nullptr) {
            continue;
        }
        for (const std::string& k : p.kernels) {
            if (k != kernelName) {
                continue;
            }
            cl_int err = CL_SUCCESS;
            cl_kernel kernel = clCreateKernel(p.program, kernelName.c_str(), &err);
            if (kernel == nullptr || err != CL_SUCCESS) {
                Log(ANDROID_LOG_ERROR, "[%s] clCreateKernel(%s) failed: %d", name_.c_str(),
                    kernelName.c_str(), err);
                return nullptr;
            }
            return kernel;
        }
    }
    Log(ANDROID_LOG_ERROR, "[%s] no kernel named %s in %u built program(s)", name_.c_str(),
        kernelName.c_str(), static_cast<unsigned>(programs_.size()));
    return nullptr;
}

Session* AsHostSession(ISession* session) {
    // dynamic_cast gives null for a null session as well as for another ISession implementation,
    // so callers need a single test.
    return dynamic_cast<Session*>(session);
}

std::shared_ptr<ISession> CreateSession() {
    try {
        return std::make_shared<Session>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace host

std::shared_ptr<ISession> CreateSession() {
    return host::CreateSession();
}

int32_t InitRuntime(const std::shared_ptr<ISession>& session) {
    host::Session* s = host::AsHostSession(session.get());
    if (s == nullptr) {
        host::Log(ANDROID_LOG_ERROR, "InitRuntime: invalid session %p", static_cast<void*>(session.get()));
        return DMR_ERR_INVALID_SESSION;
    }
    return s->Init();
}

int32_t UninitRuntime(const std::shared_ptr<ISession>& session) {
    host::Session* s = host::AsHostSession(session.get());
    if (s == nullptr) {
        host::Log(ANDROID_LOG_ERROR, "UninitRuntime: invalid session %p", static_cast<void*>(session.get()));
        return DMR_ERR_INVALID_SESSION;
    }
    return s->Uninit();
}

IOCLInterface* GetOCLInterface(ISession* session) {
    if (host::AsHostSession(session) == nullptr) {
        return nullptr;
    }
    // The session is checked but does not affect the choice: host sessions share the process's one
    // device, and the result is null if none can be opened.
    return host::OpenDevice();
}

}  // namespace DMR
