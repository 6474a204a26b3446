/*
 * Fills the text settings record from its XML document by handing ReadItems one ordered list of
 * items. Parse wraps that step in ParseSettings, which gets it as a callback.
 */
#include "config/TextSRConfig.h"

#include "config/AlgoOption.h"

namespace PLQ {

uint32_t TextSRConfig::Parse(TextSRSettings& settings) {
    return ParseSettings(*this, [&] { return ParseRootElement(settings); });
}

uint32_t TextSRConfig::ParseRootElement(TextSRSettings& s) {
    // The order matters on failure: items listed before the missing key have already been
    // overwritten. The last two carry their own ItemFailLine choice.
    return ReadItems(RootElement(), {
                                        s.netInputH,
                                        s.netInputW,
                                        s.netOutputH,
                                        s.netOutputW,
                                        s.overrideH,
                                        s.overrideW,
                                        s.modelPath,
                                        s.modelName,
                                        {s.quantitativeNetwork, ItemFailLine::kQuantitativeNetwork},
                                        {s.modelNameQuant, ItemFailLine::kModelQuantName},
                                    });
}

}  // namespace PLQ
