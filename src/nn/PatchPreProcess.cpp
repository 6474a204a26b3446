#include "nn/PatchPreProcess.h"

#include "nn/PatchKernels.h"
#include "util/Log.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "VareloNetwork";

// First element of patch row y in a source of `channels` interleaved samples per pixel.
template <typename S>
const S* SourceRow(const NetPatchParam& patch, const PatchRegion& region, int32_t channels, int32_t y) {
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(patch.width + patch.overrideW) * channels;
    return static_cast<const S*>(patch.srcBuffer) + (region.top + y) * pitch +
           static_cast<ptrdiff_t>(region.left) * channels;
}

void LogCropRoi(const char* fn, const NetPatchParam& patch, const PatchRegion& region) {
    VLOGI_FN(kTag, fn, "Crop ROI: %d %d  <--> %d %d", region.left, region.top, region.left + patch.patchWidth,
             region.top + patch.patchHeight);
}

}  // namespace

size_t InputPatchBytes(const NetPatchParam& patch) {
    const size_t pixels = static_cast<size_t>(patch.patchWidth) * static_cast<size_t>(patch.patchHeight);
    if (patch.isQuant) {
        return pixels * static_cast<size_t>(SourceChannels(patch));
    }
    return pixels * static_cast<size_t>(patch.inputChannel) * sizeof(float);
}

void CropAndPadingYUVImageQuantU8(const NetPatchParam& patch, const PatchRegion& region, uint8_t* dst) {
    LogCropRoi(__func__, patch, region);
    const int32_t c = SourceChannels(patch);
    const int32_t n = patch.patchWidth * c;
    for (int32_t y = 0; y < patch.patchHeight; ++y) {
        U8QuantCopyRow(SourceRow<uint8_t>(patch, region, c, y), dst + static_cast<ptrdiff_t>(y) * n, n);
    }
}

void CropAndPadingYUVImage(const NetPatchParam& patch, const PatchRegion& region, float* dst) {
    LogCropRoi(__func__, patch, region);
    const int32_t c = SourceChannels(patch);
    const int32_t n = patch.patchWidth * c;
    for (int32_t y = 0; y < patch.patchHeight; ++y) {
        float* row = dst + static_cast<ptrdiff_t>(y) * n;
        if (patch.is16Bit) {
            U16ToFloatRow(SourceRow<uint16_t>(patch, region, c, y), row, n);
        } else {
            U8ToFloatRow(SourceRow<uint8_t>(patch, region, c, y), row, n);
        }
    }
}

void CropAndPadingYUVImageAdditionalParam(const NetPatchParam& patch, const PatchRegion& region, float* dst) {
    LogCropRoi(__func__, patch, region);
    const int32_t c = SourceChannels(patch);
    const int32_t k = patch.additionalParamChannel;
    const ptrdiff_t n = static_cast<ptrdiff_t>(patch.patchWidth) * (c + k);
    for (int32_t y = 0; y < patch.patchHeight; ++y) {
        float* row = dst + y * n;
        if (patch.is16Bit) {
            U16ToFloatParamRow_C(SourceRow<uint16_t>(patch, region, c, y), row, patch.patchWidth, c,
                                 patch.additionalParam, k);
        } else {
            U8ToFloatParamRow_C(SourceRow<uint8_t>(patch, region, c, y), row, patch.patchWidth, c,
                                patch.additionalParam, k);
        }
    }
}

void CropPatchInto(const NetPatchParam& patch, const PatchRegion& region, void* dst) {
    if (patch.isQuant) {
        CropAndPadingYUVImageQuantU8(patch, region, static_cast<uint8_t*>(dst));
    } else if (patch.additionalParamChannel >= 1) {
        CropAndPadingYUVImageAdditionalParam(patch, region, static_cast<float*>(dst));
    } else {
        CropAndPadingYUVImage(patch, region, static_cast<float*>(dst));
    }
}

void CropPatchInto_C(const NetPatchParam& patch, const PatchRegion& region, void* dst) {
    const int32_t c = SourceChannels(patch);
    const int32_t k = patch.additionalParamChannel;
    const int32_t pw = patch.patchWidth;
    for (int32_t y = 0; y < patch.patchHeight; ++y) {
        if (patch.isQuant) {
            U8QuantCopyRow_C(SourceRow<uint8_t>(patch, region, c, y),
                             static_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y) * pw * c, pw * c);
        } else if (k >= 1) {
            float* row = static_cast<float*>(dst) + static_cast<ptrdiff_t>(y) * pw * (c + k);
            if (patch.is16Bit) {
                U16ToFloatParamRow_C(SourceRow<uint16_t>(patch, region, c, y), row, pw, c, patch.additionalParam, k);
            } else {
                U8ToFloatParamRow_C(SourceRow<uint8_t>(patch, region, c, y), row, pw, c, patch.additionalParam, k);
            }
        } else {
            float* row = static_cast<float*>(dst) + static_cast<ptrdiff_t>(y) * pw * c;
            if (patch.is16Bit) {
                U16ToFloatRow_C(SourceRow<uint16_t>(patch, region, c, y), row, pw * c);
            } else {
                U8ToFloatRow_C(SourceRow<uint8_t>(patch, region, c, y), row, pw * c);
            }
        }
    }
}

}  // namespace PLQ
