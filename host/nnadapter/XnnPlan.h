// An ONNX graph as a list of XNNPACK operator steps over NHWC values: the graph is read
// here, the operators are made and run by XnnNetwork. Only the operators the project's
// models use are taken; any other graph gets the reason it is refused, and runs on the
// fallback backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nnhost {

enum class ValueType { F32, QS8 };

// An activation: NHWC with `channels` interleaved. QS8 values hold int8 with the graph's
// scale and zero point (uint8 ones run as int8, the zero point 128 lower: the same numbers).
// A value may live inside another one's buffer (`storage`, from channel `offset` on, with that
// value's channel count as its pixel stride): the inputs of a channel Concat are written in
// place by their producers.
struct PlanValue {
    size_t channels = 0;
    ValueType type = ValueType::F32;
    float scale = 1.0f;
    int32_t zeroPoint = 0;
    int storage = -1;  // -1: its own buffer
    size_t offset = 0;
};

enum class StepKind {
    Conv,        // Conv (float weights) or QLinearConv (int8 weights, per-channel scales)
    Deconv,      // ConvTranspose
    Add,         // Add or QLinearAdd
    Clamp,       // a Relu that could not be fused into its producer
    Copy,        // one input of a channel Concat, written at `channelOffset`
    Quantize,    // QuantizeLinear
    Dequantize,  // DequantizeLinear
    // The pixel shuffle after a ConvTranspose rewritten as a convolution: XNNPACK's
    // ConvTranspose runs far below its convolution, most of all with few output channels.
    DepthToSpace,
};

struct PlanStep {
    StepKind kind = StepKind::Conv;
    std::string node;  // the ONNX node's name, else its output's
    std::vector<int> inputs;
    int output = -1;
    bool relu = false;  // output clamped at zero (a fused Relu)

    // Conv and Deconv geometry; pads are top, left, bottom, right.
    uint32_t kernelH = 1, kernelW = 1, strideH = 1, strideW = 1, dilationH = 1, dilationW = 1;
    uint32_t padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;
    uint32_t adjustH = 0, adjustW = 0;  // ConvTranspose output_padding
    uint32_t groups = 1;
    size_t groupIn = 0, groupOut = 0;
    std::vector<float> weights;  // float kernel, XNNPACK's [groups][out][kh][kw][in]
    std::vector<int8_t> weights8;
    std::vector<float> bias;
    std::vector<int32_t> bias32;
    std::vector<float> weightScales;  // per output channel
    size_t channelOffset = 0;         // Copy
    uint32_t block = 1;               // DepthToSpace
    // A one-channel convolution also made to read the input as groups of `packGroup` pixels
    // (its width over packGroup, packGroup channels); 0: no such form.
    uint32_t packGroup = 0, packKernelW = 0, packPadLeft = 0, packPadRight = 0;
    std::vector<float> packWeights, packBias;
    std::vector<int8_t> packWeights8;
    std::vector<int32_t> packBias32;
    std::vector<float> packScales;
};

struct Plan {
    std::vector<PlanValue> values;
    std::vector<PlanStep> steps;
    int input = -1;
    int output = -1;
    std::string inputName;
    std::string outputName;

    // The value whose buffer holds `v`, and `v`'s first channel in it.
    int Root(int v, size_t* offset) const {
        *offset = 0;
        while (values[v].storage >= 0) {
            *offset += values[v].offset;
            v = values[v].storage;
        }
        return v;
    }
    // Channels between one pixel of `v` and the next.
    size_t Stride(int v) const {
        size_t offset = 0;
        return values[Root(v, &offset)].channels;
    }
};

// Reads the serialized model into `plan`; false with the reason in `why` when the graph has
// an operator, attribute or type outside what the plan takes.
bool BuildPlan(const uint8_t* data, size_t size, Plan* plan, std::string* why);

}  // namespace nnhost
