// The OpenCL program file's colour kernels, run with the argument lists the GPU conversions
// pass: NV12 to RGB matches the CPU conversion's fixed-point arithmetic byte for byte, and
// RGB back to NV12 returns the YUV it came from.
#include <DMR.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "ClTestUtil.h"

namespace {

// Width and height must be even, since a work item covers a 2 x 2 block, and `stride` is at least
// `width`. `localSize` suits only frames whose halves are multiples of 128 and 4, such as 256 x 8.
struct Geometry {
    int width, height, stride;
    bool localSize;  // 128 x 4, as the RGB plug-in asks for the way in
};

// The CPU conversion's arithmetic for one pixel.
void ReferenceRgb(int y, int u, int v, uint8_t* out) {
    // The coefficients are scaled by 1024, so the shift drops the fraction once, after the whole
    // sum. For y 100, u 128, v 228, red is (102400 + 143400) >> 10 = 240, green (102400 - 72700)
    // >> 10 = 29 and blue 100.
    auto clamp = [](int x) { return static_cast<uint8_t>(std::min(255, std::max(0, x >> 10))); };
    int yy = y * 1024;
    u -= 128;
    v -= 128;
    out[0] = clamp(yy + 1434 * v);
    out[1] = clamp(yy - 348 * u - 727 * v);
    out[2] = clamp(yy + 1813 * u);
}

class DeblurProgram : public testing::TestWithParam<Geometry> {
  protected:
    void SetUp() override {
        session = DMR::CreateSession();
        session->AddProgram(vtest::DeblurProgramPath().c_str(), true);
        ASSERT_EQ(DMR::InitRuntime(session), 0);
        ocl = DMR::GetOCLInterface(session.get());
        ASSERT_NE(ocl, nullptr);
    }
    void TearDown() override { DMR::UninitRuntime(session); }

    // The bytes are copied when the buffer is made, so kernel writes do not reach the vector until
    // Run reads them back. Bytes that a kernel leaves alone keep the vector's starting values.
    cl_mem Buffer(std::vector<uint8_t>& bytes) {
        cl_int err = 0;
        cl_mem m = clCreateBuffer(ocl->GetContext(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes.size(),
                                  bytes.data(), &err);
        EXPECT_EQ(err, CL_SUCCESS);
        return m;
    }

    // Runs `kernel` with (src, dst, width, height, stride[, height * stride]) and reads dst back.
    void Run(const char* kernel, std::vector<uint8_t>& src, std::vector<uint8_t>& dst, bool withUvOffset,
             bool localSize) {
        const Geometry g = GetParam();
        cl_mem s = Buffer(src);
        cl_mem d = Buffer(dst);
        DMR::COCLTask task(kernel, session);
        ASSERT_TRUE(task.GetKernelByName());
        cl_kernel k = task.GetKernel();
        int32_t uvOffset = g.height * g.stride;
        // 8 is the size of a cl_mem handle on a 64-bit build; the other arguments are 4-byte
        // integers.
        ASSERT_EQ(clSetKernelArg(k, 0, 8, &s), CL_SUCCESS);
        ASSERT_EQ(clSetKernelArg(k, 1, 8, &d), CL_SUCCESS);
        ASSERT_EQ(clSetKernelArg(k, 2, 4, &g.width), CL_SUCCESS);
        ASSERT_EQ(clSetKernelArg(k, 3, 4, &g.height), CL_SUCCESS);
        ASSERT_EQ(clSetKernelArg(k, 4, 4, &g.stride), CL_SUCCESS);
        // Index 5 exists only in clYUVtoRGB; setting it on the five-argument kernel would fail.
        if (withUvOffset) {
            ASSERT_EQ(clSetKernelArg(k, 5, 4, &uvOffset), CL_SUCCESS);
        }
        // One work item for each 2 x 2 block sharing a chroma pair: 256 x 8 gives 128 x 4, exactly
        // one local group, while 22 x 6 gives 11 x 3, which that group does not divide.
        size_t global[2] = {static_cast<size_t>(g.width / 2), static_cast<size_t>(g.height / 2)};
        size_t local[2] = {128, 4};
        cl_command_queue queue = ocl->GetCommandQueue();
        // Capturing by reference works because the sizes live until WaitFinish has returned.
        task.SetLaunch([&]() -> int32_t {
            return clEnqueueNDRangeKernel(queue, k, 2, nullptr, global, localSize ? local : nullptr, 0,
                                          nullptr, nullptr);
        });
        ASSERT_EQ(task.Submit(), 0);
        ASSERT_EQ(task.WaitFinish(), 0);
        ASSERT_EQ(clEnqueueReadBuffer(queue, d, CL_TRUE, 0, dst.size(), dst.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        clReleaseMemObject(s);
        clReleaseMemObject(d);
    }

    std::shared_ptr<DMR::ISession> session;
    DMR::IOCLInterface* ocl = nullptr;
};

TEST_P(DeblurProgram, Nv12ToRgbMatchesTheCpuArithmetic) {
    const Geometry g = GetParam();
    std::mt19937 rng(7);
    // Luma rows and then half as many chroma rows, all `stride` bytes long: 264 * 8 * 3 / 2 =
    // 3168. The gaps are random too, so a kernel that mixes up width and stride gives wrong
    // pixels.
    std::vector<uint8_t> nv12(static_cast<size_t>(g.stride * g.height * 3 / 2));
    for (auto& b : nv12) {
        b = static_cast<uint8_t>(rng());
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(g.width * g.height * 3), 0xEE);
    Run("clYUVtoRGB", nv12, rgb, true, g.localSize);

    const uint8_t* uv = nv12.data() + g.stride * g.height;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            uint8_t expected[3];
            // Two rows share a chroma row and two columns a pair: pixel (5, 3) at stride 32 takes
            // U from byte 32 + 4 and V from the next.
            const uint8_t* pair = uv + (y / 2) * g.stride + (x & ~1);
            ReferenceRgb(nv12[y * g.stride + x], pair[0], pair[1], expected);
            const uint8_t* got = rgb.data() + (y * g.width + x) * 3;
            ASSERT_TRUE(std::equal(expected, expected + 3, got)) << "pixel " << x << "," << y;
        }
    }
}

TEST_P(DeblurProgram, RgbToNv12ReturnsTheYuvItCameFrom) {
    const Geometry g = GetParam();
    // YUV well inside the RGB gamut, so that the way there loses nothing to clamping.
    std::mt19937 rng(11);
    std::vector<uint8_t> nv12(static_cast<size_t>(g.stride * g.height * 3 / 2));
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            // Luma is 70 to 179 and chroma 100 to 155. Blue, the widest swing, then runs from
            // (71680 - 50764) >> 10 = 20 to (183296 + 48951) >> 10 = 226, clear of both clamps.
            nv12[y * g.stride + x] = static_cast<uint8_t>(70 + rng() % 110);
        }
    }
    uint8_t* uv = nv12.data() + g.stride * g.height;
    for (int y = 0; y < g.height / 2; ++y) {
        // Runs to `width`, not half of it, because U and V alternate within the row.
        for (int x = 0; x < g.width; ++x) {
            uv[y * g.stride + x] = static_cast<uint8_t>(100 + rng() % 56);
        }
    }
    std::vector<uint8_t> rgb(static_cast<size_t>(g.width * g.height * 3));
    Run("clYUVtoRGB", nv12, rgb, true, g.localSize);
    std::vector<uint8_t> back(nv12.size(), 0);
    Run("clRgbToNv12_stridewidth", rgb, back, false, false);

    // Covers luma and chroma rows in one pass, as both use the same stride. Row gaps are left out,
    // and the tolerance of 2 allows for integer rounding in both directions.
    for (int y = 0; y < g.height * 3 / 2; ++y) {
        for (int x = 0; x < g.width; ++x) {
            int i = y * g.stride + x;
            ASSERT_LE(std::abs(back[i] - nv12[i]), 2)
                << (y < g.height ? "luma " : "chroma ") << x << "," << y;
        }
    }
}

// A frame that fills one 128 x 4 group, one with an odd 11 x 3 range and wide row gaps, and the
// smallest, a single work item.
INSTANTIATE_TEST_SUITE_P(Sizes, DeblurProgram,
                         testing::Values(Geometry{256, 8, 264, true}, Geometry{22, 6, 32, false},
                                         Geometry{2, 2, 2, false}));

}  // namespace
