// Result pictures: written in the format their name asks for.
#pragma once

#include <string>

#include "ImageFile.h"

namespace varelo_tool {

enum class ImageKind { kPng, kJpeg };

// The format a result named `path` is written in: ".png" PNG, ".jpg" or ".jpeg" JPEG (any
// case); "-" (standard output) and an existing device or FIFO, which have no extension to
// go by, PNG. False with a one-line reason for any other name.
bool ImageKindFor(const std::string& path, ImageKind& kind, std::string& error);

// Encodes the image as ImageKindFor says (JPEG at `jpegQuality`) and writes it with
// WriteOutputFile.
bool WriteImage(const RgbImage& image, const std::string& path, int jpegQuality, std::string& error);

}  // namespace varelo_tool
