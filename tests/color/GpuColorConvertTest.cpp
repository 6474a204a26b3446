// The GPU colour conversions in the process's compute session, over camera-host buffers
// (the OpenCL memory is the buffer itself, or a view of it at the image's offset; a copy
// where no view can begin) and over plain memory (a copy, read back): NV12 to RGB byte for
// byte as the CPU converts, RGB to NV12 byte for byte as the CPU way back and close to the
// frame it came from, and the Mats and programs that are refused.
#include <DMR.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CameraHost.h"
#include "ClTestUtil.h"
#include "ColorTestUtil.h"
#include "LogCapture.h"
#include "color/ColorConvert.h"
#include "color/GpuColorConvert.h"
#include "image/ComputeSession.h"
#include "image/IMMAllocator.h"
#include "image/Mat.h"
#include "image/MySession.h"

namespace PLQ {
namespace {

constexpr uint8_t kUnwritten = 0x5C;
constexpr size_t kGuard = 256;
constexpr int32_t kLocal[2] = {128, 4};
constexpr MatType kNV12 = 0x0000;  // one-byte samples, 4:2:0 layout
constexpr MatType kRGB = 0x0003;   // one-byte samples, three channels

bool BuildSession(const std::string& program) {
    MySession s;
    s.name = "VareloAlgo";
    s.value1 = 7;
    s.value2 = 4;
    s.value3 = 2;
    s.clProgramPath = program;
    s.flag0 = 1;
    return s.Build();
}

// `bytes` bytes of memory, from the camera host or the heap, `offset` bytes into it (guard
// bytes before them) and followed by guard bytes.
class Buffer {
  public:
    Buffer(size_t bytes, bool camera, size_t offset = 0) : bytes_(bytes), offset_(offset), camera_(camera) {
        const size_t all = offset + bytes + kGuard;
        if (camera) {
            base_ = static_cast<uint8_t*>(CameraHostAllocBuffer(static_cast<uint32_t>(all), "test"));
        } else {
            heap_.resize(all);
            base_ = heap_.data();
        }
        std::memset(base_, kUnwritten, all);
        data_ = base_ + offset;
    }
    ~Buffer() {
        if (camera_) {
            CameraHostFreeBuffer(base_);
        }
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    uint8_t* data() const { return data_; }
    void Set(const std::vector<uint8_t>& v) { std::memcpy(data_, v.data(), v.size()); }
    std::vector<uint8_t> Get() const { return std::vector<uint8_t>(data_, data_ + bytes_); }
    bool GuardIntact() const {
        for (size_t i = 0; i < offset_ + bytes_ + kGuard; ++i) {
            if ((i < offset_ || i >= offset_ + bytes_) && base_[i] != kUnwritten) {
                return false;
            }
        }
        return true;
    }

  private:
    size_t bytes_;
    size_t offset_;
    bool camera_;
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    std::vector<uint8_t> heap_;
};

class GpuSession : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(GetAllocator(MM_POOL)->RegisterAllocator(
            const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor())));
        ASSERT_TRUE(BuildSession(std::string(VARELO_SOURCE_DIR) + "/cl/deblur.cl"));
    }
    static void TearDownTestSuite() { DMR::UninitRuntime(GetComputeSession()); }
};

struct Geometry {
    int width, height, stride;
    bool camera;    // camera-host memory, else heap memory
    size_t offset;  // of both images in their memory
};

void PrintTo(const Geometry& g, std::ostream* os) {
    *os << g.width << "x" << g.height << " stride " << g.stride << (g.camera ? " camera" : " heap") << " at "
        << g.offset;
}

// No E line over camera buffers; over plain memory the one line that the destination's
// cache cannot be invalidated (the camera host does not know that memory). Images in
// camera buffers at offsets no sub-buffer can begin at go through copies, one W line each.
void ExpectCacheLines(const vtest::LogCapture& cap, const Geometry& g) {
    EXPECT_EQ(g.camera ? 0u : 1u, cap.Count("", 6)) << cap.Dump();
    EXPECT_EQ(g.camera ? 0u : 1u, cap.Count("InvalidCache failed!", 6)) << cap.Dump();
    cl_context context = DMR::GetOCLInterface(GetComputeSession().get())->GetContext();
    const bool copied = g.camera && g.offset % vtest::BaseAddressAlignment(context) != 0;
    EXPECT_EQ(copied ? 2u : 0u, cap.Count("copy create a clmem", 5)) << cap.Dump();
}

class GpuConversions : public GpuSession, public testing::WithParamInterface<Geometry> {};

TEST_P(GpuConversions, NV12ToRGBMatchesTheCpu) {
    const Geometry g = GetParam();
    const size_t nvBytes = static_cast<size_t>(g.stride) * g.height * 3 / 2;
    const size_t rgbBytes = static_cast<size_t>(g.width) * g.height * 3;
    const auto frame = vtest::RandomBytes<uint8_t>(nvBytes, g.width * g.height);
    Buffer in(nvBytes, g.camera, g.offset), out(rgbBytes, g.camera, g.offset);
    in.Set(frame);
    {
        Mat src(in.data(), 3, g.stride, g.height, g.stride, kNV12);
        Mat dst(out.data(), 3, g.width, g.height, g.width, kRGB);
        vtest::LogCapture cap;
        ASSERT_EQ(0, ConvertNV12ToRGBGPUMat(&src, &dst, g.width, g.height, g.stride, kLocal)) << cap.Dump();
        EXPECT_TRUE(cap.Has("ConvertNV12ToRGBGPUMat", 4));
        ExpectCacheLines(cap, g);
    }
    std::vector<uint8_t> cpu(rgbBytes);
    ASSERT_EQ(0, ConvertNV12ToRGB(reinterpret_cast<const char*>(frame.data()),
                                  reinterpret_cast<char*>(cpu.data()), g.width, g.height, g.stride));
    EXPECT_EQ(cpu, out.Get());
    EXPECT_TRUE(out.GuardIntact()) << "written past the RGB image";
}

TEST_P(GpuConversions, RGBToNV12MatchesTheCpuAndReturnsTheFrame) {
    const Geometry g = GetParam();
    const size_t nvBytes = static_cast<size_t>(g.stride) * g.height * 3 / 2;
    const size_t rgbBytes = static_cast<size_t>(g.width) * g.height * 3;
    const std::vector<uint8_t> frame = vtest::InGamutNV12(g.width, g.height, g.stride, 9);
    std::vector<uint8_t> rgb(rgbBytes);
    ASSERT_EQ(0, ConvertNV12ToRGB(reinterpret_cast<const char*>(frame.data()),
                                  reinterpret_cast<char*>(rgb.data()), g.width, g.height, g.stride));
    Buffer in(rgbBytes, g.camera, g.offset), out(nvBytes, g.camera, g.offset);
    in.Set(rgb);
    {
        Mat src(in.data(), 3, g.width, g.height, g.width, kRGB);
        Mat dst(out.data(), 3, g.width, g.height, g.stride, kNV12);
        vtest::LogCapture cap;
        ASSERT_EQ(0, RgbToNV12_stridewidthGPUMAT(&src, &dst, g.width, g.height, g.stride)) << cap.Dump();
        ExpectCacheLines(cap, g);
    }
    // The CPU way back into a frame that starts out the same: row gaps stay as they were.
    std::vector<uint8_t> cpu(nvBytes, kUnwritten);
    ASSERT_EQ(0, ConvertRGBToNV12(reinterpret_cast<const char*>(rgb.data()),
                                  reinterpret_cast<char*>(cpu.data()), g.width, g.height, g.stride));
    const std::vector<uint8_t> gpu = out.Get();
    EXPECT_EQ(cpu, gpu);
    EXPECT_TRUE(out.GuardIntact()) << "written past the NV12 frame";
    for (size_t i = 0; i < nvBytes; ++i) {
        if (static_cast<int>(i % g.stride) < g.width) {
            ASSERT_LE(std::abs(gpu[i] - frame[i]), 2) << "byte " << i;
        }
    }
}

// 256 x 8 fills whole work groups of 128 x 4; the others need the global size rounded up.
// Images inside camera buffers: at offsets a sub-buffer can begin at (a page; 128 bytes, the
// alignment of PoCL's devices) and at offsets none can (64, 1).
INSTANTIATE_TEST_SUITE_P(Frames, GpuConversions,
                         testing::Values(Geometry{256, 8, 264, true, 0}, Geometry{200, 12, 200, true, 0},
                                         Geometry{22, 6, 32, true, 0}, Geometry{2, 2, 2, true, 0},
                                         Geometry{256, 8, 264, false, 0}, Geometry{22, 6, 32, false, 0},
                                         Geometry{256, 8, 264, true, 4096}, Geometry{200, 12, 200, true, 128},
                                         Geometry{256, 8, 264, true, 64}, Geometry{22, 6, 32, true, 1},
                                         Geometry{22, 6, 32, false, 1}));

TEST_F(GpuSession, RefusesMatsTheKernelCannotUse) {
    const int w = 16, h = 4;
    Buffer nv(static_cast<size_t>(w) * h * 3 / 2, true), rgb(static_cast<size_t>(w) * h * 3, true);
    std::vector<uint8_t> heap(static_cast<size_t>(w) * h * 3 / 2, 100);
    struct Case {
        const char* what;
        uint8_t* srcData;
        MatType srcType;
        int width;
        const char* line;
    } cases[] = {
        // Inside a camera buffer (96 bytes and the guard), but running past its end.
        {"past the buffer end", nv.data() + 300, kNV12, w, "of 96 bytes is not inside ibuf"},
        // A one-plane type on plain memory copies the luma plane only.
        {"copy without the chroma plane", heap.data(), MatType{1}, w, "does not hold the 96 bytes"},
        {"odd width", nv.data(), kNV12, 15, "ConvertNV12ToRGBGPUMat() Invalid param: width(15) height(4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mat src(c.srcData, 3, w, h, w, c.srcType);
        Mat dst(rgb.data(), 3, w, h, w, kRGB);
        vtest::LogCapture cap;
        EXPECT_EQ(-1, ConvertNV12ToRGBGPUMat(&src, &dst, c.width, h, w, kLocal));
        EXPECT_TRUE(cap.Has(c.line, 6)) << cap.Dump();
        EXPECT_EQ(std::vector<uint8_t>(w * h * 3, kUnwritten), rgb.Get());
    }
    vtest::LogCapture cap;
    EXPECT_EQ(-1, ConvertNV12ToRGBGPUMat(nullptr, nullptr, w, h, w, kLocal));
    EXPECT_EQ(-1, RgbToNV12_stridewidthGPUMAT(nullptr, nullptr, w, h, w));
    EXPECT_EQ(2u, cap.Count("Invalid param: src((nil)), dst((nil))", 6)) << cap.Dump();
}

// A program without the two kernels: nothing is launched and both calls report it.
TEST(GpuProgram, MissingKernelsAreReported) {
    const std::string path = testing::TempDir() + "no_colour_kernels.cl";
    std::ofstream(path) << "__kernel void Other(__global uchar* p) { p[get_global_id(0)] = 1; }\n";
    ASSERT_TRUE(BuildSession(path));
    std::vector<uint8_t> nv(4 * 2 * 3 / 2, 100), rgb(4 * 2 * 3, kUnwritten);
    Mat nvMat(nv.data(), 3, 4, 2, 4, kNV12);
    Mat rgbMat(rgb.data(), 3, 4, 2, 4, kRGB);
    vtest::LogCapture cap;
    EXPECT_EQ(-1, ConvertNV12ToRGBGPUMat(&nvMat, &rgbMat, 4, 2, 4, nullptr));
    EXPECT_EQ(-1, RgbToNV12_stridewidthGPUMAT(&rgbMat, &nvMat, 4, 2, 4));
    EXPECT_TRUE(cap.Has("kernel clYUVtoRGB is not in the OpenCL program", 6)) << cap.Dump();
    EXPECT_TRUE(cap.Has("kernel clRgbToNv12_stridewidth is not in the OpenCL program", 6)) << cap.Dump();
    EXPECT_EQ(std::vector<uint8_t>(4 * 2 * 3, kUnwritten), rgb);
    DMR::UninitRuntime(GetComputeSession());
}

}  // namespace
}  // namespace PLQ
