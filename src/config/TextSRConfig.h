// Reader of the text super-resolution settings file.
#pragma once

#include <cstdint>
#include <string>

#include "config/AlgoSettings.h"
#include "config/CXMLParseBase.h"

namespace PLQ {

class TextSRConfig : public CXMLParseBase {
  public:
    explicit TextSRConfig(const std::string& path) : CXMLParseBase(path) {}

    // Loads the file and fills `settings`; RC_Error on any failure. Items read before a
    // failure keep their new values.
    uint32_t Parse(TextSRSettings& settings);
    // Fills `settings` from the loaded document, stopping at the first missing key.
    uint32_t ParseRootElement(TextSRSettings& settings);
};

}  // namespace PLQ
