// Reader of the RGB super-resolution settings file: plain items, then the TeleQuad and
// TeleRemosaic groups.
#pragma once

#include <cstdint>
#include <string>

#include "config/AlgoSettings.h"
#include "config/CXMLParseBase.h"

namespace PLQ {

class RgbSRConfig : public CXMLParseBase {
  public:
    explicit RgbSRConfig(const std::string& path) : CXMLParseBase(path) {}

    // Loads the file and fills `settings`; RC_Error on any failure. Items read before a
    // failure keep their new values.
    uint32_t Parse(RgbSRSettings& settings);
    // Fills `settings` from the loaded document, stopping at the first missing key.
    uint32_t ParseRootElement(RgbSRSettings& settings);
};

}  // namespace PLQ
