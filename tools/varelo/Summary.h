// What a run prints at its end (on standard output, unless a result goes there): a block of
// facts for a single image, a table with one row per image and the means for a batch.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ImageResult.h"
#include "JsonReport.h"
#include "Options.h"

namespace varelo_tool {

void PrintSingle(std::FILE* out, const Options& options, const RunInfo& info, const ImageResult& result);
void PrintBatch(std::FILE* out, const Options& options, const RunInfo& info,
                const std::vector<ImageResult>& results);

// "35.21" dB, "inf" for an exact match, "-" when missing.
std::string FormatPsnr(double psnr);
// "0.9712", "-" when missing.
std::string FormatSsim(double ssim);

// Rows of cells as left-aligned columns two spaces apart, each line indented by two.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows);

}  // namespace varelo_tool
