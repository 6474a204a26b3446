// Small helpers of the compute tests.
#pragma once

#include <CL/cl.h>
#include <DMR.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace vtest {

inline std::string DeblurProgramPath() {
    return std::string(VARELO_SOURCE_DIR) + "/cl/deblur.cl";
}

// Writes `text` to a file under the test's temporary directory and returns its path.
inline std::string WriteTempFile(const std::string& name, const std::string& text) {
    std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// One byte kernel that writes `value` at every index of its range.
inline const char* kFillProgram =
    "__kernel void Fill(__global uchar* dst, uchar value) {\n"
    "    dst[get_global_id(0)] = value;\n"
    "}\n";

// A session with the fill kernel, for tests that check where a kernel's writes land.
class FillKernelSession {
  public:
    // Builds the program (written to <temp>/<fileName>); call from a fixture's SetUp.
    void Start(const std::string& fileName) {
        session = DMR::CreateSession();
        session->AddProgram(WriteTempFile(fileName, kFillProgram).c_str(), true);
        ASSERT_EQ(DMR::InitRuntime(session), 0);
        ocl = DMR::GetOCLInterface(session.get());
        ASSERT_NE(ocl, nullptr);
    }
    void Stop() { DMR::UninitRuntime(session); }

    // Runs the fill kernel over the first `bytes` bytes of `mem`.
    void Fill(cl_mem mem, size_t bytes, cl_uchar value) {
        DMR::COCLTask task("Fill", session);
        ASSERT_TRUE(task.GetKernelByName());
        cl_kernel k = task.GetKernel();
        ASSERT_EQ(clSetKernelArg(k, 0, sizeof(cl_mem), &mem), CL_SUCCESS);
        ASSERT_EQ(clSetKernelArg(k, 1, sizeof(value), &value), CL_SUCCESS);
        cl_command_queue queue = ocl->GetCommandQueue();
        task.SetLaunch([&]() -> int32_t {
            return clEnqueueNDRangeKernel(queue, k, 1, nullptr, &bytes, nullptr, 0, nullptr, nullptr);
        });
        ASSERT_EQ(task.Submit(), 0);
        ASSERT_EQ(task.WaitFinish(), 0);
    }

    std::shared_ptr<DMR::ISession> session;
    DMR::IOCLInterface* ocl = nullptr;
};

inline cl_uint RefCount(cl_mem mem) {
    cl_uint n = 0;
    clGetMemObjectInfo(mem, CL_MEM_REFERENCE_COUNT, sizeof(n), &n, nullptr);
    return n;
}

inline void* HostPtr(cl_mem mem) {
    void* p = nullptr;
    clGetMemObjectInfo(mem, CL_MEM_HOST_PTR, sizeof(p), &p, nullptr);
    return p;
}

inline cl_mem Parent(cl_mem mem) {
    cl_mem p = nullptr;
    clGetMemObjectInfo(mem, CL_MEM_ASSOCIATED_MEMOBJECT, sizeof(p), &p, nullptr);
    return p;
}

inline size_t Offset(cl_mem mem) {
    size_t o = 0;
    clGetMemObjectInfo(mem, CL_MEM_OFFSET, sizeof(o), &o, nullptr);
    return o;
}

inline size_t Size(cl_mem mem) {
    size_t n = 0;
    clGetMemObjectInfo(mem, CL_MEM_SIZE, sizeof(n), &n, nullptr);
    return n;
}

// CL_DEVICE_MEM_BASE_ADDR_ALIGN of the context's first device, in bytes: the multiple a
// sub-buffer's origin must be.
inline size_t BaseAddressAlignment(cl_context context) {
    cl_device_id device = nullptr;
    cl_uint bits = 0;
    clGetContextInfo(context, CL_CONTEXT_DEVICES, sizeof(device), &device, nullptr);
    clGetDeviceInfo(device, CL_DEVICE_MEM_BASE_ADDR_ALIGN, sizeof(bits), &bits, nullptr);
    return bits / 8;
}

}  // namespace vtest
