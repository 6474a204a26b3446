// Runs of the bundled plug-ins in the model tests: their settings (with the 8-bit variants
// switched on where asked) and RGB super-resolution on a 16-bit frame through AlgoProcess.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "AlgoHandle.h"
#include "FixtureImage.h"
#include "TempDir.h"

namespace vtest {

// Settings items to change, by name, and their new values.
using SettingChanges = std::vector<std::pair<std::string, std::string>>;

// The changes that switch the 8-bit variants on: every QuantNet and quantitativeNetwork item 1.
SettingChanges QuantChanges();

// The build's settings directory config/<sub>, or, when there are changes, a copy in tmp of
// its `file` with every item of each changed name set to its value.
std::string SettingsDir(const std::string& sub, const std::string& file, const SettingChanges& changes,
                        const TempDir& tmp);
// The same with QuantChanges() when quant, else the build's directory itself.
std::string SettingsDir(const std::string& sub, const std::string& file, bool quant, const TempDir& tmp);

// RGB super-resolution of `rgb` (8-bit units) as a 16-bit frame of 14-bit samples in the
// camera's BGR order, mirror-padded to at least side x side: the 2x result in 8-bit units,
// RGB (empty on failure, which fails the test).
Plane RunRgb16(AlgoHandle& h, const Plane& rgb, int32_t teleMode, uint32_t side);

}  // namespace vtest
