// The entry points with arbitrary scalar fields: algorithm type, formats, widths, heights,
// strides, sizes, tele mode and the bypass switch, over real camera-host buffers of the sizes
// the records state and with the identity models on small patches (moire keeps its fixed
// 488 x 488 output patch). One handle per algorithm and settings lives across inputs, as in a
// camera host; other type bytes get a handle of their own each time. Whatever the fields say,
// the library refuses or processes; it never writes outside the buffers it was given (their
// slack up to the next page is checked byte by byte), never reads past them (a page right
// behind each frame is made inaccessible), and leaves no camera buffer behind.
//
// Input: a 62-byte header (little-endian), then the input frame's bytes.
//   0 algoType, 1 flags (bit 0 quantised settings, bit 1 a second frame, bit 2 bypass),
//   2 teleMode, 6.. input size width height strideWidth strideHeight channel format,
//   34.. the same seven fields of the output.
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CameraHost.h"
#include "FuzzFile.h"
#include "VareloAlgoInterface.h"

namespace {

constexpr size_t kHeaderBytes = 62;
// Frames stay small so that every accepted frame runs in a few milliseconds; moire needs
// frames of at least 456 x 456.
constexpr uint32_t kMaxFrameBytes = 96 * 1024;
constexpr uint32_t kMaxMoireFrameBytes = 512 * 1024;
constexpr uint32_t kPage = 4096;
constexpr uint8_t kSlackByte = 0xA5;
const char* const kBypass = "vendor.camera.plq.VareloAlgo.bypass";

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

std::string Model(const char* name) {
    return std::string(VARELO_SOURCE_DIR) + "/models/test/" + name;
}

void WriteText(const std::string& path, const std::string& text) {
    vfuzz::WriteWhole(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Settings of `patch`-sized patches: text and moire on the 1-channel identity (float or
// quantised), RGB on the 2x nearest-neighbour model (patch -> 2 patch).
std::string WriteSettings(bool quant, int patch) {
    const std::string dir = vfuzz::FuzzDir() + (quant ? "quant" : "float") + std::to_string(patch) + "/";
    mkdir(dir.c_str(), 0700);
    const std::string p = std::to_string(patch), p2 = std::to_string(2 * patch);
    const std::string common = "<NetInputH>" + p + "</NetInputH><NetInputW>" + p +
                               "</NetInputW><overrideH>32</overrideH><overrideW>32</overrideW>";
    WriteText(dir + "textSRconfig.xml",
              "<?xml version=\"1.0\"?><VareloAlgoConfig>" + common + "<NetOutputH>" + p +
                  "</NetOutputH><NetOutputW>" + p + "</NetOutputW><quantitativeNetwork>" +
                  (quant ? "1" : "0") + "</quantitativeNetwork><ModelPath>" + Model("") +
                  "</ModelPath><ModelName>identity_1ch_fp.bin</ModelName>"
                  "<ModelNameQuant>identity_1ch_quant.bin</ModelNameQuant></VareloAlgoConfig>");
    const std::string group =
        "<QuantNet>0</QuantNet><FloatModeName>upscale2x_rgb_fp.bin</FloatModeName>"
        "<QuantModeName>upscale2x_rgb_fp.bin</QuantModeName><ImgChannel>3</ImgChannel>"
        "<AdditionalParamChannel>3</AdditionalParamChannel><ParamValue>0.75 0  0</ParamValue>";
    WriteText(dir + "rgbSRconfig.xml", "<?xml version=\"1.0\"?><VareloAlgoConfig>" + common + "<NetOutputH>" +
                                           p2 + "</NetOutputH><NetOutputW>" + p2 +
                                           "</NetOutputW><NetOutputChannel>3</NetOutputChannel><ModelPath>" +
                                           Model("") + "</ModelPath><TeleQuad>" + group +
                                           "</TeleQuad><TeleRemosaic>" + group +
                                           "</TeleRemosaic></VareloAlgoConfig>");
    return dir;
}

// A frame at the start of a camera buffer of exactly `size` bytes (as a camera host hands
// them out), the slack to the page end filled with a pattern, and the page behind it made
// inaccessible when it is the next buffer of the same pool.
class FencedFrame {
  public:
    explicit FencedFrame(uint32_t size) : size_(size) {
        data_ = static_cast<uint8_t*>(CameraHostAllocBuffer(size, "fuzz_frame"));
        if (data_ == nullptr) {
            return;
        }
        span_ = (size + kPage - 1) / kPage * kPage;
        std::memset(data_ + size_, kSlackByte, span_ - size_);
        fence_ = static_cast<uint8_t*>(CameraHostAllocBuffer(kPage, "fuzz_fence"));
        if (fence_ == data_ + span_ && mprotect(fence_, kPage, PROT_NONE) == 0) {
            fenced_ = true;
        }
    }
    ~FencedFrame() {
        if (fenced_) {
            mprotect(fence_, kPage, PROT_READ | PROT_WRITE);
        }
        CameraHostFreeBuffer(fence_);
        CameraHostFreeBuffer(data_);
    }
    FencedFrame(const FencedFrame&) = delete;
    FencedFrame& operator=(const FencedFrame&) = delete;

    uint8_t* Data() const { return data_; }
    bool SlackIntact() const {
        for (uint32_t i = size_; i < span_; ++i) {
            if (data_[i] != kSlackByte) {
                return false;
            }
        }
        return true;
    }

  private:
    uint32_t size_;
    uint32_t span_ = 0;
    uint8_t* data_ = nullptr;
    uint8_t* fence_ = nullptr;
    bool fenced_ = false;
};

uint32_t SizeOf(const uint8_t* fields, uint32_t maxBytes) {
    return U32(fields) % (maxBytes + 1);
}

AlgoImage ImageOf(const uint8_t* fields, uint8_t* data, uint32_t maxBytes) {
    AlgoImage img{};
    img.data = data;
    img.size = SizeOf(fields, maxBytes);
    img.width = U32(fields + 4);
    img.height = U32(fields + 8);
    img.strideWidth = U32(fields + 12);
    img.strideHeight = U32(fields + 16);
    img.channel = U32(fields + 20);
    img.format = U32(fields + 24);
    return img;
}

// The text and moire identity networks keep every luma sample within 1 and the chroma as it is.
bool IdentityFrame(const AlgoImage& in, const AlgoImage& out) {
    const auto* a = static_cast<const uint8_t*>(in.data);
    const auto* b = static_cast<const uint8_t*>(out.data);
    const size_t stride = in.strideWidth;
    for (size_t y = 0; y < in.height * 3 / 2; ++y) {
        const int tolerance = y < in.height ? 1 : 0;
        for (size_t x = 0; x < in.width; ++x) {
            const int d = a[y * stride + x] - b[y * stride + x];
            if (d > tolerance || d < -tolerance) {
                return false;
            }
        }
    }
    return true;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_entry_points: %s\n", what);
        std::abort();
    }
}

// A handle per algorithm type and settings, made on first use and kept until the process
// ends (never deinitialised from a static destructor: the library's own process-wide objects
// may be gone by then).
struct Handles {
    void* handle[4][2] = {};
};

void* InitHandle(uint8_t algoType, const std::string& dir) {
    AlgoInitParam init{};
    init.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
    init.configPath = dir.c_str();
    init.algoType = algoType;
    void* handle = nullptr;
    return AlgoInit(&handle, &init, sizeof(init)) == 0 ? handle : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ANDROID_LOG_TAGS", "*:S", 0);
    setenv("vendor.camera.plq.VareloAlgo.clprogram", VARELO_SOURCE_DIR "/cl/deblur.cl", 1);
    unsetenv(kBypass);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dirs[2][2] = {{WriteSettings(false, 64), WriteSettings(true, 64)},
                                           {WriteSettings(false, 488), WriteSettings(true, 488)}};
    static Handles handles;
    if (size < kHeaderBytes) {
        return 0;
    }
    const uint8_t algoType = data[0];
    const uint8_t flags = data[1];
    const bool quant = (flags & 1) != 0;
    const bool moire = algoType == 3;
    const uint32_t maxBytes = moire ? kMaxMoireFrameBytes : kMaxFrameBytes;
    int32_t teleMode;
    std::memcpy(&teleMode, data + 2, sizeof(teleMode));

    const bool kept = algoType >= 1 && algoType <= 3;
    void* handle = nullptr;
    if (kept) {
        void*& h = handles.handle[algoType][quant];
        if (h == nullptr) {
            h = InitHandle(algoType, dirs[moire][quant]);
            Check(h != nullptr, "AlgoInit failed with the fuzzer's settings");
        }
        handle = h;
    }
    const int liveBefore = CameraHostLiveBuffers();
    {
        FencedFrame inBuf(SizeOf(data + 6, maxBytes));
        FencedFrame outBuf(SizeOf(data + 34, maxBytes));
        AlgoImage in = ImageOf(data + 6, inBuf.Data(), maxBytes);
        AlgoImage out = ImageOf(data + 34, outBuf.Data(), maxBytes);
        if (in.data != nullptr) {
            const size_t payload = size - kHeaderBytes;
            for (uint32_t i = 0; i < in.size; ++i) {
                inBuf.Data()[i] = payload != 0 ? data[kHeaderBytes + i % payload] : static_cast<uint8_t>(i);
            }
        }
        if (out.data != nullptr) {
            std::memset(out.data, 0x5C, out.size);
        }
        if (!kept) {
            handle = InitHandle(algoType, dirs[0][quant]);
        }
        if (handle != nullptr) {
            if ((flags & 4) != 0) {
                setenv(kBypass, "1", 1);
            }
            const int frames = (flags & 2) != 0 ? 2 : 1;
            for (int f = 0; f < frames; ++f) {
                AlgoProcessParm param{};
                param.frameNum = f;
                param.inputImg = &in;
                param.outputImg = &out;
                param.teleMode = teleMode;
                const uint32_t rc = AlgoProcess(handle, &param, sizeof(param));
                Check(rc == 0 || (rc & 0x80000000u) != 0, "a result code without the failure bit");
                if (rc == 0 && (flags & 4) == 0 && (algoType == 1 || algoType == 3)) {
                    Check(IdentityFrame(in, out), "a wrong frame reported as success");
                }
                Check(inBuf.SlackIntact(), "bytes written behind the input frame");
                Check(outBuf.SlackIntact(), "bytes written behind the output frame");
            }
            unsetenv(kBypass);
            Check(AlgoReset(handle) == 0, "AlgoReset failed");
            if (!kept) {
                Check(AlgoDeinit(&handle) == 0 && handle == nullptr, "AlgoDeinit failed");
            }
        }
    }
    Check(CameraHostLiveBuffers() == liveBefore, "camera buffers left after a frame");
    return 0;
}
