#include "ImageFile.h"

#include <cstring>

#include "Frame.h"
#include "StbImage.h"

namespace varelo_tool {

namespace {

bool IsPng(const std::vector<uint8_t>& f) {
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return f.size() >= 8 && std::memcmp(f.data(), kSig, 8) == 0;
}

bool IsJpeg(const std::vector<uint8_t>& f) {
    return f.size() >= 3 && f[0] == 0xFF && f[1] == 0xD8 && f[2] == 0xFF;
}

// Entropy-coded data stuffs every 0xFF with a 0x00, so FF DA (start of scan) and FF D9 (end
// of image) are markers wherever they occur. A complete file has an end marker after its
// last scan; an embedded thumbnail's markers all come before the main image's scans.
bool JpegHasEnd(const std::vector<uint8_t>& f) {
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        if (f[i] == 0xFF && f[i + 1] == 0xDA) {
            lastScan = i;
        }
    }
    if (lastScan == 0) {
        return false;
    }
    for (size_t i = lastScan + 2; i + 1 < f.size(); ++i) {
        if (f[i] == 0xFF && f[i + 1] == 0xD9) {
            return true;
        }
    }
    return false;
}

// Every chunk (length, type, data, CRC) must lie inside the file, up to IEND: stb_image
// allocates a chunk's stated length before it reads the data, so a few hundred bytes could
// claim gigabytes (found by fuzzing).
bool PngChunksFit(const std::vector<uint8_t>& f) {
    size_t i = 8;
    while (i + 12 <= f.size()) {
        const uint32_t length =
            (uint32_t(f[i]) << 24) | (uint32_t(f[i + 1]) << 16) | (uint32_t(f[i + 2]) << 8) | f[i + 3];
        if (length > f.size() - i - 12) {
            return false;
        }
        if (std::memcmp(&f[i + 4], "IEND", 4) == 0) {
            return true;
        }
        i += 12 + static_cast<size_t>(length);
    }
    return false;
}

void AppendToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

uint32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The size a PNG's IHDR or a JPEG's start-of-frame states; false when it is not found.
bool HeaderSize(const std::vector<uint8_t>& f, uint32_t& width, uint32_t& height) {
    if (IsPng(f)) {
        if (f.size() < 24 || std::memcmp(&f[12], "IHDR", 4) != 0) {
            return false;
        }
        width = BigEndian(&f[16], 4);
        height = BigEndian(&f[20], 4);
        return true;
    }
    // JPEG: segments from the first marker on, each FF xx and a two-byte length, up to the
    // frame header (SOF0..SOF15 but DHT C4, JPG C8, DAC CC), which holds height and width.
    size_t i = 2;
    while (i + 9 <= f.size() && f[i] == 0xFF) {
        const uint8_t marker = f[i + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            height = BigEndian(&f[i + 5], 2);
            width = BigEndian(&f[i + 7], 2);
            return true;
        }
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        i += 2 + BigEndian(&f[i + 2], 2);
    }
    return false;
}

// Straight (not premultiplied) alpha over white, rounded; true when any pixel was not opaque.
bool OverWhite(const unsigned char* rgba, size_t pixels, std::vector<uint8_t>& rgb) {
    rgb.resize(pixels * 3);
    bool transparent = false;
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned a = rgba[i * 4 + 3];
        transparent |= a != 255;
        for (size_t c = 0; c < 3; ++c) {
            rgb[i * 3 + c] = static_cast<uint8_t>((rgba[i * 4 + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return transparent;
}

}  // namespace

bool LooksLikeImageFile(const std::vector<uint8_t>& file) {
    return IsPng(file) || IsJpeg(file);
}

bool DecodeImage(const std::vector<uint8_t>& file, const std::string& name, RgbImage& image,
                 std::string& error) {
    if (file.empty()) {
        error = "cannot read '" + name + "': the file is empty (0 bytes)";
        return false;
    }
    if (!LooksLikeImageFile(file)) {
        error = "cannot read '" + name + "': not a PNG or JPEG image (a raw frame needs --size)";
        return false;
    }
    if (IsJpeg(file) && !JpegHasEnd(file)) {
        error = "cannot decode '" + name + "': the JPEG data is cut off";
        return false;
    }
    if (IsPng(file) && !PngChunksFit(file)) {
        error = "cannot decode '" + name + "': the PNG data is cut off";
        return false;
    }
    if (file.size() > static_cast<size_t>(INT32_MAX)) {
        error = "cannot decode '" + name + "': file too large";
        return false;
    }
    int w = 0;
    int h = 0;
    int comp = 0;
    // The header's size first: a file of a hundred bytes can claim half a gigapixel, which
    // stb_image would allocate and decode before the frame check refused it. stb_image's own
    // header reader refuses the largest sizes without naming them, so the size is read here.
    // stb_image also finds a frame header behind bytes that are no segment, where HeaderSize
    // stops: its own reading of the size is checked as well.
    uint32_t headerW = 0, headerH = 0;
    const bool headerFound = HeaderSize(file, headerW, headerH);
    if (!headerFound && stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp)) {
        headerW = static_cast<uint32_t>(w);
        headerH = static_cast<uint32_t>(h);
    }
    if (headerW > kMaxFrameSide || headerH > kMaxFrameSide) {
        error = "cannot decode '" + name + "': image " + std::to_string(headerW) + "x" +
                std::to_string(headerH) + " is too large (at most " + std::to_string(kMaxFrameSide) +
                " per side)";
        return false;
    }
    stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp);
    // Grey-and-alpha and RGBA files keep their alpha until it is composited over white.
    const bool alpha = comp == 2 || comp == 4;
    unsigned char* pixels =
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp, alpha ? 4 : 3);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        error = "cannot decode '" + name + "': " + (reason != nullptr ? reason : "unknown error");
        return false;
    }
    image.width = static_cast<uint32_t>(w);
    image.height = static_cast<uint32_t>(h);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    image.transparent = false;
    if (alpha) {
        image.transparent = OverWhite(pixels, count, image.pixels);
    } else {
        image.pixels.assign(pixels, pixels + count * 3);
    }
    stbi_image_free(pixels);
    return true;
}

bool EncodePng(const RgbImage& image, std::vector<uint8_t>& png) {
    png.clear();
    return stbi_write_png_to_func(AppendToVector, &png, static_cast<int>(image.width),
                                  static_cast<int>(image.height), 3, image.pixels.data(),
                                  static_cast<int>(image.width * 3)) != 0;
}

bool EncodeJpeg(const RgbImage& image, int quality, std::vector<uint8_t>& jpeg) {
    jpeg.clear();
    return stbi_write_jpg_to_func(AppendToVector, &jpeg, static_cast<int>(image.width),
                                  static_cast<int>(image.height), 3, image.pixels.data(), quality) != 0;
}

}  // namespace varelo_tool
