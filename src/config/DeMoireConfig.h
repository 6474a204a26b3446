// Reader of the moiré-removal settings file (named like the text one, in its own directory).
#pragma once

#include <cstdint>
#include <string>

#include "config/AlgoSettings.h"
#include "config/CXMLParseBase.h"

namespace PLQ {

class DeMoireConfig : public CXMLParseBase {
  public:
    explicit DeMoireConfig(const std::string& path) : CXMLParseBase(path) {}

    // Loads the file and fills `settings`; RC_Error on any failure. Items read before a
    // failure keep their new values.
    uint32_t Parse(DeMoireSettings& settings);
    // Fills `settings` from the loaded document, stopping at the first missing key.
    uint32_t ParseRootElement(DeMoireSettings& settings);
};

}  // namespace PLQ
