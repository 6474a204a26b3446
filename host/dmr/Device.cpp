/*
 * Opens one OpenCL device for the process and lends it out, and wraps mapped memory in OpenCL
 * buffers. OpenDevice caches the result of TryOpen under a mutex; TryOpen goes from the platforms
 * to a device, a context and a queue, and gives null with a log line if one of them cannot be had.
 * ImportMem, handed out as a function pointer by GetImportMemFn, calls OpenDevice itself, so its
 * buffers belong to the same context as the queue.
 */
#include "Device.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "HostLog.h"

namespace DMR {
namespace host {

namespace {

std::vector<cl_platform_id> Platforms(cl_int* err) {
    cl_uint count = 0;
    *err = clGetPlatformIDs(0, nullptr, &count);
    // The list can be empty while *err is CL_SUCCESS, so TryOpen tests the list and uses err only
    // for its log line.
    if (*err != CL_SUCCESS || count == 0) {
        return {};
    }
    std::vector<cl_platform_id> ids(count);
    *err = clGetPlatformIDs(count, ids.data(), nullptr);
    if (*err != CL_SUCCESS) {
        return {};
    }
    return ids;
}

cl_device_id FirstDevice(const std::vector<cl_platform_id>& platforms, cl_device_type type) {
    for (cl_platform_id p : platforms) {
        cl_device_id id = nullptr;
        cl_uint n = 0;
        // One id is requested, but n receives the number of matching devices: on a platform with 3
        // GPUs n is 3 and id holds the first.
        if (clGetDeviceIDs(p, type, 1, &id, &n) == CL_SUCCESS && n > 0) {
            return id;
        }
    }
    return nullptr;
}

std::string DeviceName(cl_device_id id) {
    char name[256] = {};
    // The last byte is kept out of the size, so the zeroed array stays terminated.
    clGetDeviceInfo(id, CL_DEVICE_NAME, sizeof(name) - 1, name, nullptr);
    return name;
}

Device* TryOpen() {
    cl_int err = CL_SUCCESS;
    std::vector<cl_platform_id> platforms = Platforms(&err);
    if (platforms.empty()) {
        Log(ANDROID_LOG_INFO, "no OpenCL platform (clGetPlatformIDs: %d)", err);
        return nullptr;
    }
    cl_device_id id = FirstDevice(platforms, CL_DEVICE_TYPE_GPU);
    if (id == nullptr) {
        id = FirstDevice(platforms, CL_DEVICE_TYPE_CPU);
    }
    if (id == nullptr) {
        Log(ANDROID_LOG_INFO, "no OpenCL GPU or CPU device on %u platform(s)",
            static_cast<unsigned>(platforms.size()));
        return nullptr;
    }
    cl_context context = clCreateContext(nullptr, 1, &id, nullptr, nullptr, &err);
    if (context == nullptr || err != CL_SUCCESS) {
        Log(ANDROID_LOG_ERROR, "clCreateContext failed: %d", err);
        return nullptr;
    }
    cl_command_queue queue = clCreateCommandQueueWithProperties(context, id, nullptr, &err);
    if (queue == nullptr || err != CL_SUCCESS) {
        Log(ANDROID_LOG_ERROR, "clCreateCommandQueueWithProperties failed: %d", err);
        // No Device holds the context yet, so this path has to release it.
        clReleaseContext(context);
        return nullptr;
    }
    auto* device = new Device();
    device->device = id;
    device->context = context;
    device->queue = queue;
    device->name = DeviceName(id);
    Log(ANDROID_LOG_INFO, "OpenCL device: %s", device->name.c_str());
    return device;
}

// The pool's mapping becomes the buffer's memory, so the CPU and the kernels share bytes.
cl_mem ImportMem(void* address, int32_t fd, size_t size, int32_t* status) {
    // status is optional; st refers to a local when it is null, so the exits below can write it
    // without a test.
    int32_t ignored = 0;
    int32_t& st = status != nullptr ? *status : ignored;
    Device* device = OpenDevice();
    if (device == nullptr) {
        Log(ANDROID_LOG_ERROR, "import: no OpenCL device");
        st = CL_INVALID_CONTEXT;
        return nullptr;
    }
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        Log(ANDROID_LOG_ERROR, "import: fd %d is not open", fd);
        st = CL_INVALID_VALUE;
        return nullptr;
    }
    // The fd serves only for this size check: importing 8192 bytes from a file of 4096 is refused.
    // The buffer itself is made from address.
    if (address == nullptr || size == 0 || static_cast<size_t>(info.st_size) < size) {
        Log(ANDROID_LOG_ERROR, "import: address %p size %zu does not fit fd %d of %lld bytes", address, size,
            fd, static_cast<long long>(info.st_size));
        st = CL_INVALID_VALUE;
        return nullptr;
    }
    cl_int err = CL_SUCCESS;
    // CL_MEM_USE_HOST_PTR makes no copy to own, so the mapping must outlive the returned cl_mem,
    // which the caller releases.
    cl_mem mem =
        clCreateBuffer(device->context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, size, address, &err);
    st = err;
    if (err != CL_SUCCESS) {
        Log(ANDROID_LOG_ERROR, "import: clCreateBuffer failed: %d", err);
        return nullptr;
    }
    return mem;
}

}  // namespace

ImportMemFn Device::GetImportMemFn() {
    return &ImportMem;
}

Device* OpenDevice() {
    static std::mutex mutex;
    static Device* device = nullptr;  // kept past static destruction, like the objects made on it
    std::lock_guard<std::mutex> lock(mutex);
    if (device == nullptr) {
        device = TryOpen();
    }
    return device;
}

}  // namespace host
}  // namespace DMR
