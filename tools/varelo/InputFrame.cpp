/*
 * Turns a file into the bytes and geometry of one frame. LoadInput reads the file and branches on
 * rawWidth: non-zero hands the bytes to LoadRaw, which keeps them unchanged, while zero decodes an
 * image, mirrors it out where needed and packs it into the frame format. Both branches pass
 * CheckFrameShape before they make a geometry, so the size limits hold before a frame buffer is
 * sized from it. After a failure the InputFrame may already be partly filled.
 */
#include "InputFrame.h"

#include <algorithm>

#include "FileUtil.h"
#include "FramePadding.h"
#include "ImageFile.h"

namespace varelo_tool {

namespace {

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A frame smaller than a network patch less its overlap leaves the library nothing to tile.
bool CheckMinimumSize(const Options& o, const ModelInfo& model, uint32_t width, uint32_t height,
                      std::string& error) {
    const int minW = model.MinWidth(), minH = model.MinHeight();
    // A minimum of zero or less switches the check off. Testing this first also keeps negative
    // values away from the casts below, which would turn them into huge minimums.
    if (minW <= 0 || minH <= 0 ||
        (width >= static_cast<uint32_t>(minW) && height >= static_cast<uint32_t>(minH))) {
        return true;
    }
    error = "frame " + SizeText(width, height) + " is below the minimum " + std::to_string(minW) + "x" +
            std::to_string(minH) + " of " + AlgoTitle(o.algo) + " (" + std::to_string(model.patchWidth) +
            "x" + std::to_string(model.patchHeight) + " patches overlapping by " +
            std::to_string(model.overlapWidth) + ")";
    return false;
}

bool LoadRaw(const Options& o, const ModelInfo* model, const std::string& path, std::vector<uint8_t>& file,
             InputFrame& in, std::string& error) {
    FrameFormat format = o.format;
    // An explicit --format skips the extension lookup, so it wins over a file name that says
    // otherwise.
    if (!o.formatGiven && !FormatFromExtension(path, format)) {
        error = "raw frame '" + path + "': give its layout with --format (or name it .nv12/.nv21/.rgb16)";
        return false;
    }
    if (file.empty()) {
        error = "raw frame '" + path + "' is empty (0 bytes)";
        return false;
    }
    if (!CheckFrameShape(o, model, format, o.rawWidth, o.rawHeight, error)) {
        error = "raw frame '" + path + "': " + error;
        return false;
    }
    in.geometry = MakeGeometry(format, o.rawWidth, o.rawHeight);
    // A raw frame carries no dimensions of its own, so its byte count is the one test of the
    // stated size and format; it must match exactly.
    if (file.size() != in.geometry.bytes) {
        error = "raw frame '" + path + "' holds " + std::to_string(file.size()) + " bytes, but a " +
                DescribeFrame(in.geometry) + " frame is " + std::to_string(in.geometry.bytes) + " bytes";
        return false;
    }
    in.bytes = std::move(file);
    in.imageWidth = o.rawWidth;
    in.imageHeight = o.rawHeight;
    return true;
}

}  // namespace

bool CheckFrameShape(const Options& o, const ModelInfo* model, FrameFormat format, uint32_t width,
                     uint32_t height, std::string& error) {
    const std::string size = SizeText(width, height);
    if (width == 0 || height == 0) {
        error = "empty image (" + size + ")";
        return false;
    }
    if (width > kMaxFrameSide || height > kMaxFrameSide) {
        error = "image " + size + " is too large (at most " + std::to_string(kMaxFrameSide) + " per side)";
        return false;
    }
    if (model != nullptr && !CheckMinimumSize(o, *model, width, height, error)) {
        return false;
    }
    return CheckFrameSize(format, width, height, error);
}

bool LoadInput(const Options& o, const ModelInfo* model, const std::string& path, InputFrame& in,
               std::string& error) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file, error)) {
        return false;
    }
    if (o.rawWidth != 0) {
        return LoadRaw(o, model, path, file, in, error);
    }
    RgbImage image;
    if (!DecodeImage(file, path, image, error)) {
        return false;
    }
    if (image.transparent) {
        in.notes.push_back("'" + path + "' has transparent pixels: composited over white");
    }
    // Stored before MirrorPad replaces the image, because Padded() compares this size with the
    // frame's.
    in.imageWidth = image.width;
    in.imageHeight = image.height;
    // Zero means no minimum: without a model, padding depends on the format alone.
    const uint32_t minW = model != nullptr ? static_cast<uint32_t>(std::max(model->MinWidth(), 0)) : 0;
    const uint32_t minH = model != nullptr ? static_cast<uint32_t>(std::max(model->MinHeight(), 0)) : 0;
    const FrameSize padded = PaddedFrameSize(o.format, image.width, image.height, minW, minH);
    const bool paddable = padded.width != image.width || padded.height != image.height;
    // Under --strict the image's own size goes into the check and fails there if it does not fit;
    // paddable then only adds the hint to the message.
    const FrameSize frame = o.strict ? FrameSize{image.width, image.height} : padded;
    if (!CheckFrameShape(o, model, o.format, frame.width, frame.height, error)) {
        error = "'" + path + "': " + error + (o.strict && paddable ? " (without --strict it is padded)" : "");
        return false;
    }
    if (frame.width != image.width || frame.height != image.height) {
        // A kRgb result is twice the input in each direction, so a 101x75 image is reported as
        // cropped to 202x150.
        const uint32_t scale = o.algo == Algo::kRgb ? 2 : 1;
        in.notes.push_back("'" + path + "' is " + SizeText(image.width, image.height) +
                           ": mirror-padded to a " + SizeText(frame.width, frame.height) +
                           " frame, the result cropped to " +
                           SizeText(image.width * scale, image.height * scale));
        image = MirrorPad(image, frame.width, frame.height);
    }
    in.geometry = MakeGeometry(o.format, frame.width, frame.height);
    // The buffer must have its full size first, since PackFrame gets only a bare pointer to it.
    in.bytes.resize(in.geometry.bytes);
    PackFrame(image, in.geometry, in.bytes.data());
    return true;
}

}  // namespace varelo_tool
