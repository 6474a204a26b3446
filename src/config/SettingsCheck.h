// Settings that no frame can work with, refused when a plug-in is initialised rather than at
// every frame: patch sizes below 1, an overlap ("overrideH", "overrideW") not smaller than the
// input patch, and patches whose float tensors would not fit a 32-bit buffer. Everything else
// is left to the frame's own checks.
#pragma once

#include <cstdint>
#include <string>

#include "config/AlgoSettings.h"

namespace PLQ {

// The text settings read from `path` (their patches hold the one luma channel). 0, or
// RC_InvalidArgument after one E line (tag `tag`, function "Init") naming the file and the item.
uint32_t CheckPatchSettings(const char* tag, const std::string& path, const PatchNetSettings& s);

// The moiré settings: the patches as above, with the channels "ImgChannel" gives them (1 luma,
// 3 packed RGB; other counts are refused at the frame).
uint32_t CheckPatchSettings(const char* tag, const std::string& path, const DeMoireSettings& s);

// The RGB settings read from `path`: the patch as above, with the input channels of each mode
// group ("ImgChannel" + "AdditionalParamChannel") and "NetOutputChannel".
uint32_t CheckRgbSRSettings(const char* tag, const std::string& path, const RgbSRSettings& s);

}  // namespace PLQ
