// The algorithms of the library, one row each: the public type (AlgoInitParam.algoType),
// the factory of its plug-in and the name of its settings file.
#pragma once

#include <cstdint>
#include <memory>

#include "VareloAlgoInterface.h"
#include "algo/CPluginAlgo.h"

namespace PLQ {

struct AlgoEntry {
    AlgoType type;
    const char* handleName;  // as in the log line "create %s handle"
    std::shared_ptr<CPluginAlgo> (*create)();
    const char* settingsFile;  // under the settings folder
};

// The row of `algoType`, or null for a type the library has no plug-in for.
const AlgoEntry* FindAlgo(uint8_t algoType);
// The settings file of a type the table holds.
const char* SettingsFileOf(AlgoType type);

}  // namespace PLQ
