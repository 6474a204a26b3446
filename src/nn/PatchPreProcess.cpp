/*
 * Fills a network's input tensor with pixels cropped from a larger source image.
 * NetWork::PreProcessBatchRun takes regions off the queue regionList and passes them to
 * CropPatchInto, which selects the quantised, parameter-carrying or plain float crop. The crops
 * locate their source rows through SourceRow and convert them with the row kernels, packing the
 * output rows without gaps. CropPatchInto_C does the same work through the scalar kernels and logs
 * nothing.
 */
#include "nn/PatchPreProcess.h"

#include <cstdio>

#include "nn/NetWork.h"
#include "nn/PatchKernels.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"
#include "util/FileIO.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "VareloNetwork";

// First element of patch row y in a source of `channels` interleaved samples per pixel.
template <typename S>
const S* SourceRow(const NetPatchParam& patch, const PatchRegion& region, int32_t channels, int32_t y) {
    // The pitch counts samples, not bytes, and includes overrideW. With width 100, overrideW 4 and
    // 3 channels it is 312, so top 2, left 5 and y 1 start at 3 × 312 + 15 = 951. The region is
    // not clamped, so it must lie inside the source buffer.
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(patch.width + patch.overrideW) * channels;
    return static_cast<const S*>(patch.srcBuffer) + (region.top + y) * pitch +
           static_cast<ptrdiff_t>(region.left) * channels;
}

void LogCropRoi(const char* fn, const NetPatchParam& patch, const PatchRegion& region) {
    VLOGI_FN(kTag, fn, "Crop ROI: %d %d  <--> %d %d", region.left, region.top, region.left + patch.patchWidth,
             region.top + patch.patchHeight);
}

// Writes the input tensor of a quantised patch as it was filled: exactly the bytes of the
// patch, rows of patchWidth × C samples.
void DumpInputPatch(const NetPatchParam& patch, size_t listSize, const void* data) {
    char name[512];
    int len = snprintf(name, sizeof(name), "%sTEXTSR_mInputPatch_%zu_patchW_%d_patchH_%d.yuv",
                       DumpDir().c_str(), listSize, patch.patchWidth, patch.patchHeight);
    // Starting as an error lets an unusable name and a failed write end in the same log line. The
    // failure goes no further than the log.
    uint32_t ret = RC_Error;
    // snprintf returns the length the full name needs, so a value of 512 or more means it was cut
    // short and must not be opened.
    if (len > 0 && static_cast<size_t>(len) < sizeof(name)) {
        ret = WriteFile(name, data, static_cast<int32_t>(InputPatchBytes(patch)));
    }
    if (ret != RC_OK) {
        VLOGE_FN(kTag, "PreProcessBatchRun", "write file failed");
    }
}

}  // namespace

// Quantised input takes one byte per source channel, float input four bytes per inputChannel. A 64
// × 64 patch with 3 channels needs 12288 bytes quantised and 49152 as float. The factors are
// widened to size_t before multiplying.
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
    // Serves both as the sample count of a row and as the output pitch, which is what leaves no
    // gaps between rows.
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
        // The sample width only changes how the source is read; either branch writes n floats.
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
    // Output rows are wider than source rows by k floats per pixel, so this pitch must match what
    // the row kernel writes.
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
    // Quantised patches are tested first, so their additional parameters are ignored and dst is
    // filled with bytes instead of floats.
    if (patch.isQuant) {
        CropAndPadingYUVImageQuantU8(patch, region, static_cast<uint8_t*>(dst));
    } else if (patch.additionalParamChannel >= 1) {
        CropAndPadingYUVImageAdditionalParam(patch, region, static_cast<float*>(dst));
    } else {
        CropAndPadingYUVImage(patch, region, static_cast<float*>(dst));
    }
}

// Takes at most batchCount regions from the queue. Running out, even before the first one, counts
// as success. The patch pointer must not be null, as it is used without a test.
uint32_t NetWork::PreProcessBatchRun(NetPatchParam* patch) {
    for (int32_t b = 0; b < batchCount; ++b) {
        if (regionList.empty()) {
            return RC_OK;
        }
        // Taken before the pop, so the number in the dump's file name includes the region being
        // processed.
        const size_t listSize = regionList.size();
        // The region is copied into the record before the pop removes it from the queue, and the
        // crop below works from that copy.
        patch->regions[b] = regionList.front();
        regionList.pop();
        // Has to follow the pop so that it sees the shortened queue.
        SyncRegionCount();
        void* inPtr = NNTensorBufferGetData(patch->srcNpuTensor);
        // By this point the region has left the queue; on this return it remains only in
        // patch->regions[b].
        if (inPtr == nullptr) {
            VLOGE(kTag, "inPtr is NULL");
            return RC_NullPointer;
        }
        CropPatchInto(*patch, patch->regions[b], inPtr);
        if (patch->isQuant && GetDebugSwitches().dumpFile) {
            DumpInputPatch(*patch, listSize, inPtr);
        }
    }
    return RC_OK;
}

// Branches in the same order as CropPatchInto, quantised, then parameters, then plain float, so
// both choose the same layout for a given record.
void CropPatchInto_C(const NetPatchParam& patch, const PatchRegion& region, void* dst) {
    const int32_t c = SourceChannels(patch);
    const int32_t k = patch.additionalParamChannel;
    const int32_t pw = patch.patchWidth;
    for (int32_t y = 0; y < patch.patchHeight; ++y) {
        if (patch.isQuant) {
            // The cast comes first in the product, so the row offset is computed in ptrdiff_t and
            // not in int32_t.
            U8QuantCopyRow_C(SourceRow<uint8_t>(patch, region, c, y),
                             static_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(y) * pw * c, pw * c);
        } else if (k >= 1) {
            // Offsets are in floats here, with the k parameters counted in the pitch; the plain
            // branch below uses c alone.
            float* row = static_cast<float*>(dst) + static_cast<ptrdiff_t>(y) * pw * (c + k);
            if (patch.is16Bit) {
                U16ToFloatParamRow_C(SourceRow<uint16_t>(patch, region, c, y), row, pw, c,
                                     patch.additionalParam, k);
            } else {
                U8ToFloatParamRow_C(SourceRow<uint8_t>(patch, region, c, y), row, pw, c,
                                    patch.additionalParam, k);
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
