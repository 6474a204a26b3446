// The tool's input decoding on arbitrary files: PNG and JPEG through stb_image, and raw
// frames of every layout. The first byte picks the path; for raw frames the next four give
// the width and height. A decoded image is packed into a frame of the tool's default layout
// and read back, as the tool does before and after the library.
#include <cstdint>
#include <string>
#include <vector>

#include "Frame.h"
#include "ImageFile.h"

using namespace varelo_tool;

namespace {

const FrameFormat kFormats[] = {FrameFormat::kNv12, FrameFormat::kNv21, FrameFormat::kRgb16,
                                FrameFormat::kRgb8};

void PackAndUnpack(const RgbImage& image, FrameFormat format) {
    std::string error;
    if (!CheckFrameSize(format, image.width, image.height, error)) {
        return;
    }
    const FrameGeometry g = MakeGeometry(format, image.width, image.height);
    std::vector<uint8_t> frame(g.bytes);
    PackFrame(image, g, frame.data());
    RgbImage back;
    UnpackFrame(frame.data(), g, back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t mode = data[0];
    if ((mode & 0x80) == 0) {
        std::vector<uint8_t> file(data + 1, data + size);
        RgbImage image;
        std::string error;
        LooksLikeImageFile(file);
        if (DecodeImage(file, "fuzz", image, error)) {
            if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3) {
                __builtin_trap();
            }
            // Frames the tool would refuse are never packed; keep big ones cheap.
            if (static_cast<uint64_t>(image.width) * image.height <= (1u << 20)) {
                PackAndUnpack(image, kFormats[mode & 3]);
            }
        }
        return 0;
    }
    if (size < 5) {
        return 0;
    }
    const FrameFormat format = kFormats[mode & 3];
    const uint32_t width = data[1] | (uint32_t(data[2]) << 8);
    const uint32_t height = data[3] | (uint32_t(data[4]) << 8);
    std::string error;
    if (!CheckFrameSize(format, width, height, error)) {
        return 0;
    }
    const FrameGeometry g = MakeGeometry(format, width, height);
    if (g.bytes > (8u << 20)) {
        return 0;
    }
    // The raw frame is the rest of the input, repeated to the frame's size (the tool refuses
    // files of any other size, which needs no fuzzing).
    std::vector<uint8_t> frame(g.bytes);
    const size_t payload = size - 5;
    for (size_t i = 0; i < frame.size(); ++i) {
        frame[i] = payload != 0 ? data[5 + i % payload] : 0;
    }
    RgbImage image;
    UnpackFrame(frame.data(), g, image);
    if (image.width != width || image.height != height ||
        image.pixels.size() != static_cast<size_t>(width) * height * 3) {
        __builtin_trap();
    }
    PackAndUnpack(image, kFormats[(mode >> 2) & 3]);
    return 0;
}
