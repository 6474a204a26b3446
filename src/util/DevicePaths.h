// The device paths the library uses. Two of them can be relocated by a property
// (read once with the debug switches); unset, the phone's paths hold.
#pragma once

#include <string>

namespace PLQ {

#define VARELO_DUMP_DIR_DEFAULT "/data/vendor/camera/img/VareloAlgo/"
#define VARELO_CL_PROGRAM_DEFAULT "/odm/etc/camera/libcl/deblur.cl"
#define VARELO_TEXTSR_MODEL_DIR "/odm/etc/camera/VareloAlgo/TextSR/"
#define VARELO_RGBSR_MODEL_DIR "/odm/etc/camera/VareloAlgo/RgbSR/"
#define VARELO_DEMOIRE_MODEL_DIR "/odm/etc/camera/VareloAlgo/DeMoire/"

#define VARELO_DUMP_DIR_PROPERTY "vendor.camera.plq.VareloAlgo.dump.dir"
#define VARELO_CL_PROGRAM_PROPERTY "vendor.camera.plq.VareloAlgo.clprogram"

// The dump directory, with its trailing "/".
const std::string& DumpDir();
// The OpenCL program file named for the RGB algorithm.
const std::string& ClProgramPath();

}  // namespace PLQ
