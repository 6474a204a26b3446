// The library's settings files, as far as the tool needs them: which settings file an
// algorithm reads, which model it names, and a copy pointing at another model directory.
#pragma once

#include <string>

#include "Options.h"

namespace varelo_tool {

// "textSRconfig.xml" or "rgbSRconfig.xml".
const char* SettingsFileName(Algo algo);
// "TextSR", "RgbSR" or "DeMoire": the algorithm's folder in a model directory.
const char* ModelFolder(Algo algo);

// The configPath for the algorithm: moire uses DIR/demoire/ when that holds its file.
std::string SettingsDirFor(Algo algo, const std::string& configDir);

struct ModelInfo {
    std::string dir;   // "ModelPath"
    std::string name;  // the model file chosen by the settings
    bool quantised = false;
    // The network patch and the overlap between patches; a frame must be at least the patch
    // less the overlap on each side (the library's border makes up the rest).
    int patchWidth = 0;
    int patchHeight = 0;
    int overlapWidth = 0;
    int overlapHeight = 0;
    std::string Path() const { return dir + name; }
    int MinWidth() const { return patchWidth - overlapWidth; }
    int MinHeight() const { return patchHeight - overlapHeight; }
};

// Reads the model the algorithm will load, the way its plug-in chooses it.
bool ReadModelInfo(const std::string& settingsFile, Algo algo, TeleMode mode, ModelInfo& info,
                   std::string& error);

// A temporary settings directory holding a copy of the algorithm's settings file whose
// "ModelPath" names another directory, or whose switch for the 8-bit model is on; removed
// with the object.
class SettingsCopy {
  public:
    SettingsCopy() = default;
    SettingsCopy(const SettingsCopy&) = delete;
    SettingsCopy& operator=(const SettingsCopy&) = delete;
    ~SettingsCopy();

    // modelDir (empty: keep the settings' own): a directory holding the algorithm's folder
    // (ModelFolder) or its model files. quant: "quantitativeNetwork" (text) or every tele
    // mode's "QuantNet" (rgb) set to 1.
    bool Create(Algo algo, const std::string& sourceDir, const std::string& modelDir, bool quant,
                std::string& error);
    // With trailing "/".
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
    std::string file_;
};

}  // namespace varelo_tool
