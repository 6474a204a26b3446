#include "InputFrame.h"

#include "FileUtil.h"
#include "ImageFile.h"

namespace varelo_tool {

bool LoadInput(const Options& o, const std::string& path, InputFrame& in, std::string& error) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file, error)) {
        return false;
    }
    if (o.rawWidth != 0) {
        FrameFormat format = o.format;
        if (!o.formatGiven && !FormatFromExtension(path, format)) {
            error = "raw frame '" + path + "': give its layout with --format (or name it .nv12/.nv21/.rgb16)";
            return false;
        }
        if (!CheckFrameSize(format, o.rawWidth, o.rawHeight, error)) {
            error = "raw frame '" + path + "': " + error;
            return false;
        }
        in.geometry = MakeGeometry(format, o.rawWidth, o.rawHeight);
        if (file.size() != in.geometry.bytes) {
            error = "raw frame '" + path + "' holds " + std::to_string(file.size()) + " bytes, but a " +
                    DescribeFrame(in.geometry) + " frame is " + std::to_string(in.geometry.bytes) + " bytes";
            return false;
        }
        in.bytes = std::move(file);
        return true;
    }
    RgbImage image;
    if (!DecodeImage(file, path, image, error)) {
        return false;
    }
    if (!CheckFrameSize(o.format, image.width, image.height, error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    in.geometry = MakeGeometry(o.format, image.width, image.height);
    in.bytes.resize(in.geometry.bytes);
    PackFrame(image, in.geometry, in.bytes.data());
    return true;
}

// A frame smaller than a network patch less its overlap leaves the library nothing to tile.
bool CheckMinimumSize(const Options& o, const ModelInfo& model, const FrameGeometry& g, std::string& error) {
    const int minW = model.MinWidth(), minH = model.MinHeight();
    if (minW <= 0 || minH <= 0 ||
        (g.width >= static_cast<uint32_t>(minW) && g.height >= static_cast<uint32_t>(minH))) {
        return true;
    }
    error = "frame " + std::to_string(g.width) + "x" + std::to_string(g.height) + " is below the minimum " +
            std::to_string(minW) + "x" + std::to_string(minH) + " of " + AlgoTitle(o.algo) + " (" +
            std::to_string(model.patchWidth) + "x" + std::to_string(model.patchHeight) +
            " patches overlapping by " + std::to_string(model.overlapWidth) + ")";
    return false;
}

}  // namespace varelo_tool
