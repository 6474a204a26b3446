#include "config/DeMoireConfig.h"

#include "config/AlgoOption.h"

namespace PLQ {

uint32_t DeMoireConfig::Parse(DeMoireSettings& settings) {
    return ParseSettings(*this, [&] { return ParseRootElement(settings); });
}

// The output patch size is not part of this file's keys.
uint32_t DeMoireConfig::ParseRootElement(DeMoireSettings& s) {
    // Optional, and read apart from the list: a file without it names a luma model.
    GetXMLIntValue(RootElement(), s.imgChannel);
    return ReadItems(RootElement(), {
                                        s.netInputH,
                                        s.netInputW,
                                        s.overrideH,
                                        s.overrideW,
                                        s.modelPath,
                                        s.modelName,
                                        {s.quantitativeNetwork, ItemFailLine::kQuantitativeNetwork},
                                        {s.modelNameQuant, ItemFailLine::kModelQuantName},
                                    });
}

}  // namespace PLQ
