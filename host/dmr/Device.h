// The process's OpenCL device: the first GPU of any platform, else the first CPU device.
#pragma once

#include <DMR.h>

#include <string>

namespace DMR {
namespace host {

class Device : public IOCLInterface {
  public:
    cl_context GetContext() override { return context; }
    cl_command_queue GetCommandQueue() override { return queue; }
    ImportMemFn GetImportMemFn() override;

    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;
    std::string name;
};

// The device, opened by the first call that finds one and kept until the process exits
// (callers keep its context and queue for as long). Null while no OpenCL device exists;
// every call then tries again.
Device* OpenDevice();

}  // namespace host
}  // namespace DMR
