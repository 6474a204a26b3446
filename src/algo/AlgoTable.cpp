#include "algo/AlgoTable.h"

namespace PLQ {

namespace {

// "TEXTRSR" is the word the log has always carried for text; the moiré plug-in reads the
// text settings file. Hosts and their tests depend on both.
constexpr AlgoEntry kAlgos[] = {
    {ALGO_TYPE_TEXT_SR, "TEXTRSR", CreateTextSRAlgo, "textSRconfig.xml"},
    {ALGO_TYPE_RGB_SR, "RGBSR", CreateRgbSRAlgo, "rgbSRconfig.xml"},
    {ALGO_TYPE_DEMOIRE, "DEMOIRE", CreateDeMoireAlgo, "textSRconfig.xml"},
};

}  // namespace

const AlgoEntry* FindAlgo(uint8_t algoType) {
    for (const AlgoEntry& entry : kAlgos) {
        if (entry.type == algoType) {
            return &entry;
        }
    }
    return nullptr;
}

const char* SettingsFileOf(AlgoType type) {
    return FindAlgo(type)->settingsFile;
}

}  // namespace PLQ
