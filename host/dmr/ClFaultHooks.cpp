/*
 * Overrides eight OpenCL entry points by defining functions with the same names, so that calls
 * bound to this executable arrive here first. Each wrapper looks up the real function once, then
 * asks Fails, which counts the call and takes a step off the countdown, and either reports an
 * error or forwards the arguments unchanged. One counter and one countdown serve the wrappers
 * together, so the n-th call is counted across functions and threads. The difference in
 * ClFaultCalls over a run is its number of calls, and arming 1 up to that number fails them one at
 * a time.
 */
#include "ClFaultHooks.h"

#include <CL/cl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "FailCountdown.h"

namespace {

std::atomic<uint64_t> gCalls{0};
hostfaults::FailCountdown gCountdown;

// True when this call is the one to fail.
bool Fails() {
    // Counted before the countdown is asked, so a call that fails is in ClFaultCalls too. Armed
    // with 2, one call takes 2 to 1 and forwards, the next takes 1 to 0 and fails, and later calls
    // see 0 and forward.
    gCalls.fetch_add(1);
    return gCountdown.Take();
}

// The next definition of `name` after this executable: the ICD loader's.
template <typename Fn>
Fn Real(const char* name) {
    void* fn = dlsym(RTLD_NEXT, name);
    // Without this stop the wrapper would forward through a null pointer.
    if (fn == nullptr) {
        std::fprintf(stderr, "ClFaultHooks: no %s after the executable\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(fn);
}

// A function-local static runs dlsym on the wrapper's first call only, with initialisation that
// C++ makes thread-safe; decltype keeps the pointer type in step with the OpenCL header.
#define REAL(name) static const auto real = Real<decltype(&name)>(#name)

}  // namespace

extern "C" {

uint64_t ClFaultCalls(void) {
    return gCalls.load();
}

void ClFaultFailNthCall(int n) {
    gCountdown.Arm(n);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size,
                                               void* hostPtr, cl_int* err) {
    REAL(clCreateBuffer);
    if (Fails()) {
        // OpenCL lets callers pass null for err; the null result then is their only sign of the
        // failure.
        if (err != nullptr) {
            *err = CL_OUT_OF_RESOURCES;
        }
        return nullptr;
    }
    return real(context, flags, size, hostPtr, err);
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateSubBuffer(cl_mem buffer, cl_mem_flags flags,
                                                  cl_buffer_create_type type, const void* info, cl_int* err) {
    REAL(clCreateSubBuffer);
    if (Fails()) {
        if (err != nullptr) {
            *err = CL_OUT_OF_RESOURCES;
        }
        return nullptr;
    }
    return real(buffer, flags, type, info, err);
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* name, cl_int* err) {
    REAL(clCreateKernel);
    if (Fails()) {
        if (err != nullptr) {
            *err = CL_OUT_OF_RESOURCES;
        }
        return nullptr;
    }
    return real(program, name, err);
}

CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint index, size_t size,
                                               const void* value) {
    REAL(clSetKernelArg);
    return Fails() ? CL_OUT_OF_RESOURCES : real(kernel, index, size, value);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint dims,
                                                       const size_t* offset, const size_t* global,
                                                       const size_t* local, cl_uint waitCount,
                                                       const cl_event* waitList, cl_event* event) {
    REAL(clEnqueueNDRangeKernel);
    return Fails() ? CL_OUT_OF_RESOURCES
                   : real(queue, kernel, dims, offset, global, local, waitCount, waitList, event);
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                                    size_t offset, size_t size, void* ptr, cl_uint waitCount,
                                                    const cl_event* waitList, cl_event* event) {
    REAL(clEnqueueReadBuffer);
    return Fails() ? CL_OUT_OF_RESOURCES
                   : real(queue, buffer, blocking, offset, size, ptr, waitCount, waitList, event);
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue queue) {
    REAL(clFinish);
    // A call made to fail returns at once and does not wait for the queue.
    return Fails() ? CL_OUT_OF_RESOURCES : real(queue);
}

CL_API_ENTRY cl_int CL_API_CALL clGetMemObjectInfo(cl_mem mem, cl_mem_info name, size_t size, void* value,
                                                   size_t* sizeRet) {
    REAL(clGetMemObjectInfo);
    return Fails() ? CL_OUT_OF_RESOURCES : real(mem, name, size, value, sizeRet);
}

}  // extern "C"
