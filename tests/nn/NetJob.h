// A whole job for the tiling engine: a gray (or RGB) test image, its mirror-padded source,
// the output and corner buffers, and the NetInitParam that describes them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "NnTestUtil.h"
#include "nn/NetInitParam.h"
#include "nn/NetParamCheck.h"
#include "nn/NetWork.h"

namespace nntest {

struct NetJob {
    NetJob(int32_t width, int32_t height, int32_t patch, int32_t channels = 1)
        : width(width), height(height) {
        image.resize(static_cast<size_t>(width) * height * channels);
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> d(2, 253);  // never the output's fill value 0
        for (uint8_t& v : image) {
            v = static_cast<uint8_t>(d(rng));
        }
        PadMirror(channels);
        param.width = width;
        param.height = height;
        param.inputChannel = channels;
        param.chan = channels;
        param.inputNetWidth = param.inputNetHeight = patch;
        param.outputNetWidth = param.outputNetHeight = patch;
        param.inOutRatio = 1.0f;
        param.inputTensorName = "input";
        param.outputTensorName = "output";
        param.modelPath = TestModelDir();
        param.modelName = "identity_1ch_fp.bin";
        param.srcBuffer = padded.data();
        SetOutputStride(0);
    }

    // Output rows of `stride` pixels (0: rows `width` apart, the float default).
    void SetOutputStride(int32_t stride) {
        param.dstStride = stride;
        rowLength = stride > 0 ? stride : width;
        guard = static_cast<size_t>(rowLength) * param.chan * 4;
        output.assign(static_cast<size_t>(rowLength) * height * param.chan + 2 * guard, kGuard);
        std::fill(output.begin() + guard, output.end() - guard, 0);
        param.dstBuffer = output.data() + guard;
        corner.assign(static_cast<size_t>(PLQ::CornerBufferBytes(param)), 0);
        param.dsTmpBuffer = corner.data();
        param.dsTmpBufferSize = static_cast<int32_t>(corner.size());
    }

    void UseQuantModel(const std::string& name) {
        param.modelName = name;
        param.quantitativeNetwork = true;
        if (param.dstStride == 0) {
            SetOutputStride(width);
        }
    }

    // Creates and initialises the network from a copy of `param` that is gone before the
    // network runs: nothing of it may be kept.
    uint32_t Init(PLQ::NetWork& net) const {
        auto copy = std::make_unique<PLQ::NetInitParam>(param);
        uint32_t taskNum = 1;
        return net.InitVareloNets(&taskNum, copy.get());
    }

    // Largest difference between the output and the image, over the image area.
    int MaxError() const {
        int worst = 0;
        const int32_t c = param.chan;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t e = 0; e < width * c; ++e) {
                int d = std::abs(int(output[guard + static_cast<size_t>(y) * rowLength * c + e]) -
                                 int(image[static_cast<size_t>(y) * width * c + e]));
                worst = std::max(worst, d);
            }
        }
        return worst;
    }

    uint8_t Out(int32_t y, int32_t x) const {
        return output[guard + static_cast<size_t>(y) * rowLength * param.chan + x];
    }

    // Nothing was written before or after the output image.
    bool GuardsIntact() const {
        return std::all_of(output.begin(), output.begin() + guard, [](uint8_t v) { return v == kGuard; }) &&
               std::all_of(output.end() - guard, output.end(), [](uint8_t v) { return v == kGuard; });
    }

    static constexpr uint8_t kGuard = 0xA5;
    int32_t width, height, rowLength = 0;
    size_t guard = 0;  // guard bytes before and after the output image in `output`
    std::vector<uint8_t> image, padded, output, corner;
    PLQ::NetInitParam param;

  private:
    // 16 pixels on every side, reflected about the edge pixel.
    void PadMirror(int32_t c) {
        const int32_t pw = width + 32, ph = height + 32;
        padded.resize(static_cast<size_t>(pw) * ph * c);
        auto reflect = [](int32_t v, int32_t n) { return v < 0 ? -v : (v >= n ? 2 * n - 2 - v : v); };
        for (int32_t y = 0; y < ph; ++y) {
            const int32_t sy = reflect(y - 16, height);
            for (int32_t x = 0; x < pw; ++x) {
                const int32_t sx = reflect(x - 16, width);
                for (int32_t ch = 0; ch < c; ++ch) {
                    padded[(static_cast<size_t>(y) * pw + x) * c + ch] =
                        image[(static_cast<size_t>(sy) * width + sx) * c + ch];
                }
            }
        }
    }
};

}  // namespace nntest
