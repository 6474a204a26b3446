/*
 * Fills the RGB settings record from its XML document in a fixed sequence: top-level items, then
 * the two mode groups, both read through ReadMode. The first step that does not return RC_OK ends
 * the sequence and its code goes back to the caller, so later groups keep their earlier values.
 */
#include "config/RgbSRConfig.h"

#include "config/AlgoOption.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CAlgoOption";

uint32_t ReadMode(const tinyxml2::XMLElement* root, const XmlGroupKey& key, RgbSRModeSettings& m) {
    const tinyxml2::XMLElement* group = GetCurrentXmlElement(root, key);
    if (group == nullptr) {
        // The same text is logged whichever of the two groups is absent, under the caller's
        // function name.
        VLOGE_FN(kTag, "ParseRootElement", "get xmlElement teleMode failed");
        return RC_Error;
    }
    return ReadItems(group, {m.quantNet, m.floatModeName, m.quantModeName, m.imgChannel,
                             m.additionalParamChannel, m.paramValue});
}
}  // namespace

uint32_t RgbSRConfig::Parse(RgbSRSettings& settings) {
    return ParseSettings(*this, [&] { return ParseRootElement(settings); });
}

uint32_t RgbSRConfig::ParseRootElement(RgbSRSettings& s) {
    uint32_t ret = ReadItems(RootElement(), {s.netInputH, s.netInputW, s.netOutputH, s.netOutputW,
                                             s.overrideH, s.overrideW, s.netOutputChannel, s.modelPath});
    if (ret != RC_OK) {
        return ret;
    }
    ret = ReadMode(RootElement(), s.teleQuadKey, s.teleQuad);
    if (ret != RC_OK) {
        return ret;
    }
    return ReadMode(RootElement(), s.teleRemosaicKey, s.teleRemosaic);
}

}  // namespace PLQ
