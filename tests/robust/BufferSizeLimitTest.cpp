// Frames whose work buffers would pass 32 bits are refused with RC_InvalidArgument before
// anything is allocated, and the largest ones below that limit go on to allocate. The frames
// live in camera-host buffers of their full size that are never touched (memfd pages cost
// nothing until written); the first allocation of an accepted frame is made to fail, so that
// no 2 GB frame runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CameraHost.h"
#include "LogCapture.h"
#include "LumaPluginTestUtil.h"
#include "NothrowNewHook.h"
#include "RgbSRTestUtil.h"
#include "VareloAlgoInterface.h"
#include "util/ResultCode.h"

namespace {

const std::string kTestModels = std::string(VARELO_SOURCE_DIR) + "/models/test/";

struct SizeCase {
    const char* name;
    uint8_t algoType;
    uint32_t format;
    uint32_t inW, inH, outW, outH;
    uint64_t inBytes, outBytes;
    bool fits;  // below the limit: the library goes on to allocate
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

// A camera buffer that is never written.
struct UntouchedBuffer {
    explicit UntouchedBuffer(uint64_t bytes)
        : data(CameraHostAllocBuffer(static_cast<uint32_t>(bytes), "big")) {}
    ~UntouchedBuffer() { CameraHostFreeBuffer(data); }
    void* data;
};

void WriteSettings(const std::string& dir) {
    vtest::Settings s = vtest::TextSettings();
    for (const char* key : {"NetInputH", "NetInputW", "NetOutputH", "NetOutputW"}) {
        vtest::SetItem(s, key, "96");
    }
    vtest::SetItem(s, "ModelPath", kTestModels);
    vtest::SetItem(s, "ModelName", "identity_1ch_fp.bin");
    vtest::WriteSettings(dir, s);
    vtest::RgbSettings r = vtest::SmallPatchSettings();
    r.Set("ModelPath", kTestModels);
    vtest::WriteSettings(dir, r);
}

class BufferSizeLimit : public testing::TestWithParam<SizeCase> {};

TEST_P(BufferSizeLimit, RefusedBeforeAnyAllocation) {
    const SizeCase c = GetParam();
    ASSERT_LE(c.inBytes, UINT32_MAX);
    ASSERT_LE(c.outBytes, UINT32_MAX);
    vtest::TempDir dir;
    WriteSettings(dir.Path());
    AlgoInitParam init{};
    init.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
    init.configPath = dir.Path().c_str();
    init.algoType = c.algoType;
    void* handle = nullptr;
    vtest::LogCapture cap;
    ASSERT_EQ(0u, AlgoInit(&handle, &init, sizeof(init))) << cap.Dump();
    {
        UntouchedBuffer inBuf(c.inBytes), outBuf(c.outBytes);
        ASSERT_NE(nullptr, inBuf.data);
        ASSERT_NE(nullptr, outBuf.data);
        const uint32_t channel = c.algoType == ALGO_TYPE_RGB_SR ? 3 : 1;
        const bool nv = c.format == IMG_FORMAT_NV12 || c.format == IMG_FORMAT_NV21;
        AlgoImage in{}, out{};
        for (auto [img, buf, w, h, bytes] : {std::make_tuple(&in, &inBuf, c.inW, c.inH, c.inBytes),
                                             std::make_tuple(&out, &outBuf, c.outW, c.outH, c.outBytes)}) {
            img->data = buf->data;
            img->size = static_cast<uint32_t>(bytes);
            img->width = w;
            img->height = h;
            img->strideWidth = w;
            img->strideHeight = h;
            img->channel = nv && c.algoType != ALGO_TYPE_RGB_SR ? 1 : channel;
            img->format = c.format;
        }
        AlgoProcessParm param{};
        param.inputImg = &in;
        param.outputImg = &out;
        param.teleMode = TELE_MODE_QUAD;

        const uint64_t hostBefore = CameraHostAllocations();
        CameraHostFailNthAllocation(1);
        vtest::CountNothrowNew(true);
        const uint64_t heapBefore = vtest::NothrowNewCalls();
        cap.Clear();
        const uint32_t rc = AlgoProcess(handle, &param, sizeof(param));
        vtest::CountNothrowNew(false);
        CameraHostFailNthAllocation(0);
        if (c.fits) {
            // The arithmetic held: the first work buffer was asked for (and failed).
            EXPECT_EQ(static_cast<uint32_t>(PLQ::RC_Error), rc) << cap.Dump();
            EXPECT_LT(hostBefore, CameraHostAllocations()) << cap.Dump();
        } else {
            EXPECT_EQ(static_cast<uint32_t>(PLQ::RC_InvalidArgument), rc) << cap.Dump();
            EXPECT_EQ(hostBefore, CameraHostAllocations()) << "a camera buffer was asked for";
            EXPECT_EQ(heapBefore, vtest::NothrowNewCalls()) << "the library allocated from the heap";
        }
    }
    EXPECT_EQ(0u, AlgoDeinit(&handle));
}

// Text SR pads its luma plane into (height + 32) x (stride + 32) bytes: with 64 rows the
// limit falls between strides 22369589 and 22369590, both with a frame below 2^31 bytes.
// 16-bit RGB at 2x writes a 6 x outW x outH byte result: 32768 x 10922 fits, 32768 x 10924
// does not. A stride x height product that wraps 32 bits (65536 x 65536) must not read as 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BufferSizeLimit,
    testing::Values(SizeCase{"TextPaddedPlaneFits", 1, IMG_FORMAT_NV12, 22369589, 64, 22369589, 64,
                             22369589ull * 96, 22369589ull * 96, true},
                    SizeCase{"TextPaddedPlaneOverflows", 1, IMG_FORMAT_NV12, 22369590, 64, 22369590, 64,
                             22369590ull * 96, 22369590ull * 96, false},
                    SizeCase{"TextFrameBytesWrap32Bits", 1, IMG_FORMAT_NV21, 65536, 65536, 65536, 65536,
                             UINT32_MAX - 4095, UINT32_MAX - 4095, false},
                    SizeCase{"Rgb16ResultFits", 2, IMG_FORMAT_RGB_U16, 16384, 5461, 32768, 10922,
                             16384ull * 5461 * 6, 32768ull * 10922 * 6, true},
                    SizeCase{"Rgb16ResultOverflows", 2, IMG_FORMAT_RGB_U16, 16384, 5462, 32768, 10924,
                             16384ull * 5462 * 6, 32768ull * 10924 * 6, false}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace
