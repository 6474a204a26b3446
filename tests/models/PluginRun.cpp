/*
 * Prepares the settings a plug-in starts from and pushes one RGB frame through it. SettingsDir
 * edits the XML as plain text, and tests open an AlgoHandle on the directory it returns before
 * passing that handle to RunRgb16. There samples are padded, scaled to 0..16383 and reversed to
 * BGR, then scaled and reversed back.
 */
#include "PluginRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CameraHost.h"
#include "CameraHostFrame.h"
#include "VareloAlgoInterface.h"

namespace vtest {

SettingChanges QuantChanges() {
    return {{"quantitativeNetwork", "1"}, {"QuantNet", "1"}};
}

std::string SettingsDir(const std::string& sub, const std::string& file, const SettingChanges& changes,
                        const TempDir& tmp) {
    // `sub` must be empty or end in a slash, since `file` is appended directly.
    const std::string dir = std::string(VARELO_BINARY_DIR) + "/config/" + sub;
    if (changes.empty()) {
        return dir;
    }
    std::ifstream in(dir + file);
    std::stringstream s;
    s << in.rdbuf();
    std::string xml = s.str();
    for (const auto& [key, to] : changes) {
        for (size_t at = xml.find("<" + key + ">"); at != std::string::npos;
             at = xml.find("<" + key + ">", at + 1)) {
            // Skips the name and its two angle brackets, 10 characters for QuantNet; the old value
            // runs up to the next '<'.
            const size_t value = at + key.size() + 2;
            xml.replace(value, xml.find('<', value) - value, to);
        }
    }
    // The temporary stream closes at the end of this statement, so the copy is complete before its
    // directory is returned.
    std::ofstream(tmp.Path() + file) << xml;
    return tmp.Path();
}

std::string SettingsDir(const std::string& sub, const std::string& file, bool quant, const TempDir& tmp) {
    return SettingsDir(sub, file, quant ? QuantChanges() : SettingChanges(), tmp);
}

Plane RunRgb16(AlgoHandle& h, const Plane& rgb, int32_t teleMode, uint32_t side) {
    const Plane padded = PadTo(rgb, std::max(side, rgb.width), std::max(side, rgb.height));
    const uint32_t w = padded.width, hh = padded.height;
    CameraHostFrame in(size_t(w) * hh * 6, false, w, hh, w, IMG_FORMAT_RGB_U16, 3);
    // 24 bytes per input pixel: 4 output pixels of 3 two-byte samples.
    CameraHostFrame out(size_t(w) * hh * 24, false, 2 * w, 2 * hh, 2 * w, IMG_FORMAT_RGB_U16, 3);
    uint16_t* src = reinterpret_cast<uint16_t*>(in.Data());
    for (size_t i = 0; i < size_t(w) * hh; ++i) {
        for (int c = 0; c < 3; ++c) {
            const unsigned v = static_cast<unsigned>(padded.v[i * 3 + 2 - c] + 0.5f);
            // Adding 127 rounds to nearest: 128 becomes 8224, 255 becomes 16383.
            src[i * 3 + c] = static_cast<uint16_t>((v * 16383u + 127u) / 255u);
        }
    }
    Plane up;
    AlgoProcessParm p = ProcessParamOf(in, out, 1, teleMode);
    const uint32_t ret = h.Process(p);
    EXPECT_EQ(0u, ret);
    if (ret != 0) {
        return up;
    }
    EXPECT_TRUE(out.GuardsIntact());
    up.width = 2 * w;
    up.height = 2 * hh;
    up.channels = 3;
    up.v.resize(size_t(up.width) * up.height * 3);
    const uint16_t* dst = reinterpret_cast<const uint16_t*>(out.Data());
    for (size_t i = 0; i < size_t(up.width) * up.height; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The cap keeps results within 255.
            up.v[i * 3 + c] = float(std::min<uint16_t>(dst[i * 3 + 2 - c], 16383)) * (255.0f / 16383.0f);
        }
    }
    return up;
}

}  // namespace vtest
