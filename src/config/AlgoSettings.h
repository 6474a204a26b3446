// The settings records of the three plug-ins: items with their keys and built-in defaults, in
// the order the settings files are read. A plug-in reads a value as e.g.
// `settings.netInputH.value` or `settings.teleQuad.paramValue.value`.
#pragma once

#include "config/XmlItems.h"
#include "util/DevicePaths.h"

namespace PLQ {

// The items the text and moiré plug-ins share; only their model defaults differ.
struct PatchNetSettings {
    XmlIntItem netInputH{"NetInputH", 488};
    XmlIntItem netInputW{"NetInputW", 488};
    XmlIntItem netOutputH{"NetOutputH", 488};
    XmlIntItem netOutputW{"NetOutputW", 488};
    XmlIntItem overrideH{"overrideH", 32};
    XmlIntItem overrideW{"overrideW", 32};
    XmlIntItem quantitativeNetwork{"quantitativeNetwork", 0};
    XmlStringItem modelPath;
    XmlStringItem modelName;
    XmlStringItem modelNameQuant;

  protected:
    PatchNetSettings(const char* path, const char* name, const char* nameQuant)
        : modelPath{"ModelPath", path},
          modelName{"ModelName", name},
          modelNameQuant{"ModelNameQuant", nameQuant} {}
};

struct TextSRSettings : PatchNetSettings {
    TextSRSettings()
        : PatchNetSettings(VARELO_TEXTSR_MODEL_DIR, "text_enhance_fp.bin", "text_enhance_quant.bin") {}
};

// "NetOutputH" and "NetOutputW" are never read from the moiré file: the output patch keeps
// its default.
struct DeMoireSettings : PatchNetSettings {
    DeMoireSettings() : PatchNetSettings(VARELO_DEMOIRE_MODEL_DIR, "", "") {}
    // The channels the model named by "ModelName" takes: 1, the luma plane (chroma copied), or
    // 3, the frame as packed RGB. Optional in the file: without it, a luma model.
    XmlIntItem imgChannel{"ImgChannel", 1};
};

// One mode group of the RGB super-resolution file.
struct RgbSRModeSettings {
    XmlIntItem quantNet{"QuantNet", 0};
    XmlStringItem floatModeName;
    XmlStringItem quantModeName{"QuantModeName", "rgb_superResolution_quant.bin"};
    XmlIntItem imgChannel{"ImgChannel", 3};
    XmlIntItem additionalParamChannel{"AdditionalParamChannel", 3};
    XmlStringItem paramValue{"ParamValue", "0.75 0  0"};

    explicit RgbSRModeSettings(const char* floatModel) : floatModeName{"FloatModeName", floatModel} {}
};

struct RgbSRSettings {
    XmlIntItem netInputH{"NetInputH", 488};
    XmlIntItem netInputW{"NetInputW", 488};
    XmlIntItem netOutputH{"NetOutputH", 488};
    XmlIntItem netOutputW{"NetOutputW", 488};
    XmlIntItem overrideH{"overrideH", 32};
    XmlIntItem overrideW{"overrideW", 32};
    XmlIntItem netOutputChannel{"NetOutputChannel", 3};
    XmlStringItem modelPath{"ModelPath", VARELO_RGBSR_MODEL_DIR};
    XmlGroupKey teleQuadKey{"TeleQuad"};  // used when teleMode is 1
    RgbSRModeSettings teleQuad{"rgb_superResolution_fp.bin"};
    XmlGroupKey teleRemosaicKey{"TeleRemosaic"};  // used when teleMode is 2
    RgbSRModeSettings teleRemosaic{"rgb_superResolution_tele_remosaic_fp.bin"};
};

}  // namespace PLQ
