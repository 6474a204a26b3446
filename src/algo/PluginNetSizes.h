// The network sizes every plug-in keeps: its settings file name, the engine's input and
// output patch with their channel counts, and the element counts those give. The plug-ins
// take the patch sizes from their settings and hand the shape to the tiling engine's job.
#pragma once

#include <cstdint>

#include "nn/NetInitParam.h"

namespace PLQ {

struct PluginNetSizes {
    // The built-in patch sizes and channel counts, in effect until the settings are read.
    PluginNetSizes(const char* configFile, int32_t inH, int32_t inW, int32_t inChannel, int32_t outH,
                   int32_t outW, int32_t outChannel)
        : configFileName(configFile),
          inputNetHeight(inH),
          inputNetWidth(inW),
          inputChannel(inChannel),
          outputChannel(outChannel),
          outputNetHeight(outH),
          outputNetWidth(outW) {
        UpdateNetSizes();
    }

    // The four patch sizes from a settings record's "NetInputH", "NetInputW", "NetOutputH"
    // and "NetOutputW".
    template <class Settings>
    void TakePatchSizes(const Settings& s) {
        outputNetHeight = s.netOutputH.value;
        outputNetWidth = s.netOutputW.value;
        inputNetHeight = s.netInputH.value;
        inputNetWidth = s.netInputW.value;
    }

    // inputNetSize and outputNetSize: a patch's elements over the batch and its channels,
    // computed in 64 bits. A count beyond 32 bits is stored as -1; Init refuses the settings
    // that would give one.
    void UpdateNetSizes() {
        inputNetSize = ElementCount(inputNetWidth, inputNetHeight, inputChannel);
        outputNetSize = ElementCount(outputNetWidth, outputNetHeight, outputChannel);
    }

    // The job's patch sizes, channel counts (`chan` is the output's) and tensor names.
    void FillNetShape(NetInitParam& job, const char* inputTensorName, const char* outputTensorName) const {
        job.inputNetHeight = inputNetHeight;
        job.inputNetWidth = inputNetWidth;
        job.inputChannel = inputChannel;
        job.chan = outputChannel;
        job.outputNetHeight = outputNetHeight;
        job.outputNetWidth = outputNetWidth;
        job.inputTensorName = inputTensorName;
        job.outputTensorName = outputTensorName;
    }

    int32_t ElementCount(int32_t w, int32_t h, int32_t channels) const {
        const int64_t pixels = static_cast<int64_t>(w) * h;
        int64_t n = 0;
        if (__builtin_mul_overflow(pixels, static_cast<int64_t>(batchCount) * channels, &n) ||
            n < INT32_MIN || n > INT32_MAX) {
            return -1;
        }
        return static_cast<int32_t>(n);
    }

    int32_t batchCount = 1;
    const char* configFileName;
    int32_t inputNetHeight;
    int32_t inputNetWidth;
    int32_t inputChannel;
    int32_t inputNetSize = 0;
    int32_t outputChannel;
    int32_t outputNetHeight;
    int32_t outputNetWidth;
    int32_t outputNetSize = 0;
};

}  // namespace PLQ
