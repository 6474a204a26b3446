// One runnable instance of a model on one of the adapter's backends. An instance keeps
// per-run state (buffers, set-up operators), so it serves one manager at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ModelOptions.h"

struct NNTensor;

namespace nnhost {

enum class ForwardResult { Ok, BindFailed, RunFailed };

// The dims of a network's output (NCHW for 4-D), held in place: asked for at every run.
struct OutputShape {
    static constexpr int kMaxDims = 8;
    int count = 0;  // 0: no float output
    size_t dims[kMaxDims] = {};
};

class Network {
  public:
    virtual ~Network() = default;

    // The backend's name as the load log gives it.
    virtual const char* Backend() const = 0;

    // Whether `name` names an output the network can give (empty: its last output).
    virtual bool HasOutput(const std::string& name) const = 0;

    // Runs the network on `in` (NHWC; uint8 de-quantised with `inQuant`) up to the output
    // `outName`. On failure `error` holds the reason (BindFailed: the input name).
    virtual ForwardResult Forward(const NNTensor* in, const QuantParam& inQuant, const std::string& outName,
                                  std::string* error) = 0;

    // The output of the last Forward, NCHW dims.
    virtual OutputShape OutputDims() const = 0;

    // Writes the output of the last Forward into `out` (NHWC; uint8 quantised with `outQuant`),
    // whose shape the caller checked against OutputDims.
    virtual void CopyOutput(NNTensor* out, const QuantParam& outQuant) const = 0;
};

}  // namespace nnhost
