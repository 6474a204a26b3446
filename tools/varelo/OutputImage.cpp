/*
 * Picks PNG or JPEG from the output path, encodes the picture in memory and hands the finished
 * bytes to WriteOutputFile, so a bad name or a failed encoding ends the call before that write
 * starts.
 */
#include "OutputImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "FileUtil.h"

namespace varelo_tool {

namespace {

std::string LowerExtension(const std::string& path) {
    const std::string base = BaseName(path);
    const size_t dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? "" : base.substr(dot + 1);
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char may hold.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// A path that does not exist yet makes stat fail and so is not special: a new file still needs a
// known extension. stat follows symbolic links, so a link to a device counts as one.
bool IsSpecialFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

bool ImageKindFor(const std::string& path, ImageKind& kind, std::string& error) {
    const std::string ext = LowerExtension(path);
    if (ext == "png" || IsStandardOutput(path) || IsSpecialFile(path)) {
        kind = ImageKind::kPng;
        return true;
    }
    if (ext == "jpg" || ext == "jpeg") {
        kind = ImageKind::kJpeg;
        return true;
    }
    error = "cannot write '" + path + "': name a picture .png, .jpg or .jpeg (or '-' for standard output)";
    return false;
}

bool WriteImage(const RgbImage& image, const std::string& path, int jpegQuality, std::string& error) {
    ImageKind kind;
    if (!ImageKindFor(path, kind, error)) {
        return false;
    }
    std::vector<uint8_t> bytes;
    const bool encoded =
        kind == ImageKind::kJpeg ? EncodeJpeg(image, jpegQuality, bytes) : EncodePng(image, bytes);
    if (!encoded) {
        error = "cannot encode '" + path + "' as " + (kind == ImageKind::kJpeg ? "JPEG" : "PNG");
        return false;
    }
    return WriteOutputFile(path, bytes.data(), bytes.size(), error);
}

}  // namespace varelo_tool
