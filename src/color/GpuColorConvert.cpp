/*
 * Converts images between NV12 and packed RGB by running one OpenCL kernel per call. The two
 * public functions check the geometry, then fill a KernelJob with byte sizes, integer arguments
 * and work sizes. RunKernel turns both Mats into OpenCL memory, checks that memory, sets the
 * arguments, submits the kernel as a task and waits for it. The ClView found for the destination
 * decides whether the result must then be read back into the Mat.
 */
#include "color/GpuColorConvert.h"

#include <DMR.h>

#include <memory>
#include <new>

#include "image/ComputeSession.h"
#include "util/Log.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "ImgProcessUtils";

// How a Mat's OpenCL memory relates to the Mat's own bytes.
enum class ClView {
    kShared,  // the same memory (a camera buffer, or memory the framework imported)
    kCopy,    // a buffer initialised with a copy of the bytes: results must be read back
    kUnusable,
};

// The memory must start at the Mat's first byte and hold `bytes` bytes: the kernel has no
// offset argument and trusts the sizes it is given.
ClView CheckClView(const char* fn, const char* role, cl_mem mem, const Mat& mat, size_t bytes) {
    if (mem == nullptr) {
        VLOGE_FN(kTag, fn, "%s %s has no OpenCL memory", role, mat.ToString().c_str());
        return ClView::kUnusable;
    }
    cl_mem_flags flags = 0;
    size_t size = 0;
    void* hostPtr = nullptr;
    if (clGetMemObjectInfo(mem, CL_MEM_FLAGS, sizeof(flags), &flags, nullptr) != CL_SUCCESS ||
        clGetMemObjectInfo(mem, CL_MEM_SIZE, sizeof(size), &size, nullptr) != CL_SUCCESS ||
        clGetMemObjectInfo(mem, CL_MEM_HOST_PTR, sizeof(hostPtr), &hostPtr, nullptr) != CL_SUCCESS) {
        VLOGE_FN(kTag, fn, "%s OpenCL memory %p cannot be queried", role, static_cast<void*>(mem));
        return ClView::kUnusable;
    }
    // The host pointer matters just for CL_MEM_USE_HOST_PTR memory, where it is the storage
    // itself. For other buffers OpenCL reports null here, which would fail the comparison, so they
    // are judged by size alone.
    const bool startsAtData = (flags & CL_MEM_USE_HOST_PTR) == 0 || hostPtr == mat.data;
    if (!startsAtData || size < bytes) {
        VLOGE_FN(kTag, fn,
                 "%s OpenCL memory %p (host %p, %zu bytes) does not hold the %zu bytes of the image at %p",
                 role, static_cast<void*>(mem), hostPtr, size, bytes, static_cast<void*>(mat.data));
        return ClView::kUnusable;
    }
    return (flags & CL_MEM_COPY_HOST_PTR) != 0 ? ClView::kCopy : ClView::kShared;
}

// Holds what RunKernel needs for one launch. `local` points to storage owned by the caller, which
// has to outlive the RunKernel call.
struct KernelJob {
    const char* fn;  // the calling function, for the log lines
    const char* kernel;
    Mat* src;
    Mat* dst;
    size_t srcBytes;
    size_t dstBytes;
    bool srcFirst;    // which Mat is converted to OpenCL memory first
    int32_t args[4];  // the integer arguments after the two memory objects
    int32_t argCount;
    size_t global[2];
    const size_t* local;  // null: the OpenCL implementation chooses
};

int32_t RunKernel(KernelJob& job) {
    cl_mem srcMem = nullptr;
    cl_mem dstMem = nullptr;
    if (job.srcFirst) {
        srcMem = job.src->ConvertToClMem(true);
        dstMem = job.dst->ConvertToClMem(true);
    } else {
        dstMem = job.dst->ConvertToClMem(true);
        srcMem = job.src->ConvertToClMem(true);
    }
    // Both sides are checked before returning, so a call with two unusable Mats logs a line for
    // each.
    const ClView srcView = CheckClView(job.fn, "source", srcMem, *job.src, job.srcBytes);
    const ClView dstView = CheckClView(job.fn, "destination", dstMem, *job.dst, job.dstBytes);
    if (srcView == ClView::kUnusable || dstView == ClView::kUnusable) {
        return -1;
    }
    const std::shared_ptr<DMR::ISession>& session = GetComputeSession();
    DMR::IOCLInterface* ocl = session ? DMR::GetOCLInterface(session.get()) : nullptr;
    if (ocl == nullptr || ocl->GetCommandQueue() == nullptr) {
        VLOGE_FN(kTag, job.fn, "no OpenCL command queue in the compute session");
        return -1;
    }
    cl_command_queue queue = ocl->GetCommandQueue();

    std::shared_ptr<DMR::COCLTask> task(new (std::nothrow) DMR::COCLTask(job.kernel, session));
    if (!task) {
        VLOGE_FN(kTag, job.fn, "task for %s not allocated", job.kernel);
        return -1;
    }
    const bool found = task->GetKernelByName();
    cl_int argStatus = CL_SUCCESS;
    if (found) {
        cl_kernel kernel = task->GetKernel();
        argStatus = clSetKernelArg(kernel, 0, sizeof(cl_mem), &srcMem);
        if (argStatus == CL_SUCCESS) {
            argStatus = clSetKernelArg(kernel, 1, sizeof(cl_mem), &dstMem);
        }
        // Arguments 0 and 1 are the memory objects, so args[i] goes to index 2 + i: the stride in
        // args[2] becomes kernel argument 4. The loop stops at the first failure, which keeps that
        // status for the log.
        for (int32_t i = 0; i < job.argCount && argStatus == CL_SUCCESS; ++i) {
            argStatus = clSetKernelArg(kernel, static_cast<cl_uint>(2 + i), sizeof(int32_t), &job.args[i]);
        }
        if (argStatus != CL_SUCCESS) {
            task->SetStatus(argStatus);
        } else {
            // The lambda copies these pointers, not the sizes behind them. The job and its local
            // sizes live in the calling function, which cannot return before WaitFinish below
            // does.
            const size_t* global = job.global;
            const size_t* local = job.local;
            task->SetLaunch([queue, kernel, global, local]() -> int32_t {
                return clEnqueueNDRangeKernel(queue, kernel, 2, nullptr, global, local, 0, nullptr, nullptr);
            });
        }
    } else {
        VLOGE_FN(kTag, job.fn, "kernel %s is not in the OpenCL program", job.kernel);
    }
    // The task is submitted even when no launch was set, because the kernel was not found or an
    // argument was refused. That is why `ok` tests `found` and `argStatus` as well as the task's
    // status.
    task->Submit();
    const int32_t status = task->WaitFinish();
    bool ok = found && argStatus == CL_SUCCESS && status == 0;
    if (!ok) {
        VLOGE_FN(kTag, job.fn, "%s failed: argument status %d, task status %d", job.kernel, argStatus,
                 status);
    }
    // A kernel writing to a copy leaves the Mat's own bytes unchanged until this read. CL_TRUE
    // makes the read blocking, so the bytes are complete when the call returns. A failed run skips
    // it.
    if (ok && dstView == ClView::kCopy) {
        const cl_int err =
            clEnqueueReadBuffer(queue, dstMem, CL_TRUE, 0, job.dstBytes, job.dst->data, 0, nullptr, nullptr);
        if (err != CL_SUCCESS) {
            VLOGE_FN(kTag, job.fn, "reading the result of %s back failed: %d", job.kernel, err);
            ok = false;
        }
    }
    // This also runs after a failed kernel, and its own failure is logged without changing the
    // return value.
    if (!job.dst->InvalidCache()) {
        VLOGE_FN(kTag, job.fn, "InvalidCache failed!");
    }
    task.reset();
    return ok ? 0 : -1;
}

bool CheckGeometry(const char* fn, const Mat* src, const Mat* dst, uint32_t width, uint32_t height,
                   int32_t stride) {
    if (src == nullptr || dst == nullptr) {
        VLOGE_FN(kTag, fn, "%s() Invalid param: src(%p), dst(%p)", fn, static_cast<const void*>(src),
                 static_cast<const void*>(dst));
        return false;
    }
    // The casts let the signed tests catch oversized values: a width of 4294967294 becomes −2 and
    // fails w < 2. As w is at least 2, stride < w also refuses a zero or negative stride.
    const auto w = static_cast<int32_t>(width);
    const auto h = static_cast<int32_t>(height);
    if (w < 2 || h < 2 || w % 2 != 0 || h % 2 != 0 || stride < w) {
        VLOGE_FN(kTag, fn, "%s() Invalid param: width(%d) height(%d) stride(%d)", fn, w, h, stride);
        return false;
    }
    return true;
}

size_t NV12Bytes(uint32_t height, int32_t stride) {
    // Casting the stride first forms the product in size_t. Halving is exact because CheckGeometry
    // admits even heights only: stride 1024 and height 720 give 737280 luma bytes plus 368640
    // chroma bytes, 1105920 in all.
    return static_cast<size_t>(stride) * height * 3 / 2;
}

size_t RGBBytes(uint32_t width, uint32_t height) {
    return static_cast<size_t>(width) * height * 3;
}

}  // namespace

int32_t ConvertNV12ToRGBGPUMat(Mat* src, Mat* dst, uint32_t width, uint32_t height, int32_t stride,
                               const int32_t* localSize) {
    VLOGI(kTag, "ConvertNV12ToRGBGPUMat");
    if (!CheckGeometry(__func__, src, dst, width, height, stride)) {
        return -1;
    }
    // The values are divisors in the rounding below, so zero must not get through, and a negative
    // one would turn into a huge size_t.
    if (localSize != nullptr && (localSize[0] < 1 || localSize[1] < 1)) {
        VLOGE(kTag, "%s() Invalid param: localSize(%d, %d)", __func__, localSize[0], localSize[1]);
        return -1;
    }
    // Declared at function level because job.local may point here while RunKernel runs.
    size_t local[2] = {0, 0};
    KernelJob job{
        __func__, "clYUVtoRGB", src,    dst, NV12Bytes(height, stride), RGBBytes(width, height), false, {},
        4,        {},           nullptr};
    job.args[0] = static_cast<int32_t>(width);
    job.args[1] = static_cast<int32_t>(height);
    job.args[2] = stride;
    // Equals the distance in bytes from the luma start to the UV plane: 737280 for stride 1024 and
    // height 720.
    job.args[3] = static_cast<int32_t>(height * static_cast<uint32_t>(stride));
    job.global[0] = static_cast<size_t>(static_cast<int32_t>(width) / 2);
    job.global[1] = static_cast<size_t>(static_cast<int32_t>(height) / 2);
    if (localSize != nullptr) {
        // Implementations that demand whole work groups get a global size rounded up to
        // them; the kernel skips the work items beyond the image.
        for (int i = 0; i < 2; ++i) {
            local[i] = static_cast<size_t>(localSize[i]);
            // Rounds up to a multiple of the local size: width 1000 gives 500 items, and with a
            // local size of 16 that becomes (500 + 15) / 16 × 16 = 512.
            job.global[i] = (job.global[i] + local[i] - 1) / local[i] * local[i];
        }
        job.local = local;
    }
    return RunKernel(job);
}

int32_t RgbToNV12_stridewidthGPUMAT(Mat* src, Mat* dst, uint32_t width, uint32_t height, int32_t stride) {
    if (!CheckGeometry(__func__, src, dst, width, height, stride)) {
        return -1;
    }
    KernelJob job{__func__,
                  "clRgbToNv12_stridewidth",
                  src,
                  dst,
                  RGBBytes(width, height),
                  NV12Bytes(height, stride),
                  true,
                  {},
                  3,
                  {},
                  nullptr};
    // This kernel takes no chroma offset, so argCount is 3 and args[3] is not passed.
    job.args[0] = static_cast<int32_t>(width);
    job.args[1] = static_cast<int32_t>(height);
    job.args[2] = stride;
    // With `local` null there are no fixed work groups to fill, so the global size needs no
    // rounding: 1280 × 720 runs 640 × 360 items.
    job.global[0] = static_cast<size_t>(static_cast<int32_t>(width) / 2);
    job.global[1] = static_cast<size_t>(static_cast<int32_t>(height) / 2);
    return RunKernel(job);
}

}  // namespace PLQ
