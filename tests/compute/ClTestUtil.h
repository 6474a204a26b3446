// Small helpers of the compute tests.
#pragma once

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <fstream>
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

}  // namespace vtest
