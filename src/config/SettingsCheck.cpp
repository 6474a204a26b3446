/*
 * Bounds the patch geometry of loaded settings and logs the first item that fails. CheckPatch runs
 * first and establishes that the four sizes are positive and the overlaps smaller than the input
 * patch; PatchFits relies on those positive sizes when it bounds the float tensors of the input
 * and output patches. Text and moiré settings share CheckPatchNet and differ in their channel
 * count, while CheckRgbSRSettings adds up two channel items per mode group. The records are read
 * by reference and never changed.
 */
#include "config/SettingsCheck.h"

#include <cstdint>
#include <cstdlib>

#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kFn = "Init";
// Every patch tensor is at most float32 per element.
constexpr int64_t kElementBytes = 4;

// The patch items every plug-in reads, by reference into its record.
struct PatchItems {
    // Holding whole items keeps the key beside its value for the log lines. Nothing is copied, so
    // the settings record must outlive this struct.
    const XmlIntItem& inH;
    const XmlIntItem& inW;
    const XmlIntItem& outH;
    const XmlIntItem& outW;
    const XmlIntItem& overrideH;
    const XmlIntItem& overrideW;
};

bool SizesPositive(const char* tag, const std::string& path, const PatchItems& p) {
    for (const XmlIntItem* item : {&p.inH, &p.inW, &p.outH, &p.outW}) {
        if (item->value < 1) {
            VLOGE_FN(tag, kFn, "settings file %s: %s = %d, a patch size must be at least 1", path.c_str(),
                     item->key.c_str(), item->value);
            return false;
        }
    }
    return true;
}

bool OverlapBelowPatch(const char* tag, const std::string& path, const XmlIntItem& overlap,
                       const XmlIntItem& patch) {
    // Equality is refused as well: a patch of 64 with an overlap of 64 leaves 64 - 64 = 0 new
    // pixels, while 63 passes. A zero or negative overlap passes here.
    if (overlap.value >= patch.value) {
        VLOGE_FN(tag, kFn, "settings file %s: %s = %d is not smaller than the patch %s = %d", path.c_str(),
                 overlap.key.c_str(), overlap.value, patch.key.c_str(), patch.value);
        return false;
    }
    return true;
}

// A patch of h × w positive sizes with `channels` (`what` names them) fits a 32-bit buffer of
// float samples. The channel count may be anything a settings file gives, also negative.
bool PatchFits(const char* tag, const std::string& path, const XmlIntItem& h, const XmlIntItem& w,
               int64_t channels, const std::string& what) {
    // Widened before the multiply, since 65536 x 65536 is 2^32, more than an int holds.
    const int64_t pixels = static_cast<int64_t>(h.value) * w.value;  // below 2^62
    int64_t bytes = 0;
    // A negative count is bounded by its magnitude. The checked multiply catches a product past 64
    // bits, which could otherwise wrap to a small number. One channel of 23170 x 23170 takes
    // 2,147,395,600 bytes and passes; 23171 x 23171 takes 2,147,580,964 and is refused.
    const bool overflow = __builtin_mul_overflow(pixels, std::llabs(channels) * kElementBytes, &bytes);
    if (overflow || bytes > INT32_MAX) {
        VLOGE_FN(tag, kFn,
                 "settings file %s: %s = %d x %s = %d x %lld channels (%s) is more than %d bytes of float "
                 "samples",
                 path.c_str(), h.key.c_str(), h.value, w.key.c_str(), w.value,
                 static_cast<long long>(channels), what.c_str(), INT32_MAX);
        return false;
    }
    return true;
}

bool CheckPatch(const char* tag, const std::string& path, const PatchItems& p) {
    return SizesPositive(tag, path, p) && OverlapBelowPatch(tag, path, p.overrideH, p.inH) &&
           OverlapBelowPatch(tag, path, p.overrideW, p.inW);
}

// The patches of a text or moiré file, each of `channels` channels.
uint32_t CheckPatchNet(const char* tag, const std::string& path, const PatchNetSettings& s,
                       int64_t channels) {
    const PatchItems p{s.netInputH, s.netInputW, s.netOutputH, s.netOutputW, s.overrideH, s.overrideW};
    if (!CheckPatch(tag, path, p) || !PatchFits(tag, path, p.inH, p.inW, channels, "input patch") ||
        !PatchFits(tag, path, p.outH, p.outW, channels, "output patch")) {
        return RC_InvalidArgument;
    }
    return RC_OK;
}

}  // namespace

uint32_t CheckPatchSettings(const char* tag, const std::string& path, const PatchNetSettings& s) {
    constexpr int64_t kLumaChannels = 1;
    return CheckPatchNet(tag, path, s, kLumaChannels);
}

// Overload resolution prefers this one for DeMoireSettings, so the channel count comes from the
// file and not from the luma constant.
uint32_t CheckPatchSettings(const char* tag, const std::string& path, const DeMoireSettings& s) {
    return CheckPatchNet(tag, path, s, s.imgChannel.value);
}

uint32_t CheckRgbSRSettings(const char* tag, const std::string& path, const RgbSRSettings& s) {
    const PatchItems p{s.netInputH, s.netInputW, s.netOutputH, s.netOutputW, s.overrideH, s.overrideW};
    if (!CheckPatch(tag, path, p)) {
        return RC_InvalidArgument;
    }
    const struct {
        const XmlGroupKey& key;
        const RgbSRModeSettings& mode;
    } groups[] = {{s.teleQuadKey, s.teleQuad}, {s.teleRemosaicKey, s.teleRemosaic}};
    for (const auto& g : groups) {
        // Added in 64 bits because two int32 values can exceed int32. Counts of 3 and 1 make 4
        // channels, so a 512 x 512 input patch takes 512 x 512 x 4 x 4 = 4,194,304 bytes.
        const int64_t channels =
            static_cast<int64_t>(g.mode.imgChannel.value) + g.mode.additionalParamChannel.value;
        const std::string what =
            g.key.key + " " + g.mode.imgChannel.key + " + " + g.mode.additionalParamChannel.key;
        if (!PatchFits(tag, path, p.inH, p.inW, channels, what)) {
            return RC_InvalidArgument;
        }
    }
    // Both modes share one output channel count, so the output patch is checked once, after the
    // loop.
    if (!PatchFits(tag, path, p.outH, p.outW, s.netOutputChannel.value, s.netOutputChannel.key)) {
        return RC_InvalidArgument;
    }
    return RC_OK;
}

}  // namespace PLQ
