// Runs of the bundled plug-ins in the model tests: their settings (with the 8-bit variants
// switched on where asked) and RGB super-resolution on a 16-bit frame through AlgoProcess.
#pragma once

#include <cstdint>
#include <string>

#include "AlgoHandle.h"
#include "FixtureImage.h"
#include "TempDir.h"

namespace vtest {

// The build's settings directory config/<sub>, or, for quant, a copy in tmp of its `file`
// with every QuantNet and quantitativeNetwork item set to 1.
std::string SettingsDir(const std::string& sub, const std::string& file, bool quant, const TempDir& tmp);

// RGB super-resolution of `rgb` (8-bit units) as a 16-bit frame of 14-bit samples in the
// camera's BGR order, mirror-padded to at least side x side: the 2x result in 8-bit units,
// RGB (empty on failure, which fails the test).
Plane RunRgb16(AlgoHandle& h, const Plane& rgb, int32_t teleMode, uint32_t side);

}  // namespace vtest
