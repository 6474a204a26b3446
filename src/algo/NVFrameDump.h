// The frame dumps the luma plug-ins share: the input frame (step "NVInput") and the output
// frame (step "NVInput4"), written as 4:2:0 frames to the dump directory when the dump
// switch is on. Both steps are traced and timed also when dumping is off. A failed dump is
// logged and never stops the call.
#pragma once

#include <string>

#include "VareloAlgoInterface.h"

namespace PLQ {

// Name: dump directory + prefix + timeTag + "_" + width + "_" + height + "_" + strideWidth + ".yuv".
void DumpInputFrame(const char* tag, const AlgoImage& in, const std::string& timeTag, const char* nv12Prefix,
                    const char* nv21Prefix);

// Name: dump directory + prefix + timeTag + ".yuv"; written with the input frame's sizes.
void DumpOutputFrame(const char* tag, const AlgoImage& in, const AlgoImage& out, const std::string& timeTag,
                     const char* nv12Prefix, const char* nv21Prefix);

}  // namespace PLQ
