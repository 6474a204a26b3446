// Camera buffers of the tool: the input and output frames live in the reference camera
// host's shared-memory pools, like every buffer the library allocates through the
// descriptor the tool registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace varelo_tool {

class CameraBuffer {
  public:
    // Null with a reason in `error` when the camera host has no buffer of that size.
    static std::unique_ptr<CameraBuffer> Allocate(size_t bytes, const char* name, std::string& error);
    ~CameraBuffer();
    CameraBuffer(const CameraBuffer&) = delete;
    CameraBuffer& operator=(const CameraBuffer&) = delete;

    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    CameraBuffer(uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t* data_;
    size_t size_;
};

// The camera host's allocator descriptor, for AlgoInitParam.pAllocator.
void* CameraAllocatorDescriptor();

// Buffers of the camera host still allocated (the tool's and the library's).
long CameraLiveBuffers();

}  // namespace varelo_tool
