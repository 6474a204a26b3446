/*
 * Owns memory taken from the camera host's allocator, so that a frame buffer goes back to the host
 * when its CameraBuffer is destroyed.
 */
#include "CameraBuffer.h"

#include <CameraHost.h>

#include <cstdint>

namespace varelo_tool {

std::unique_ptr<CameraBuffer> CameraBuffer::Allocate(size_t bytes, const char* name, std::string& error) {
    // The host takes a 32-bit size, so a larger request fails here instead of being cut down by
    // the cast.
    void* data = bytes <= UINT32_MAX ? CameraHostAllocBuffer(static_cast<uint32_t>(bytes), name) : nullptr;
    if (data == nullptr) {
        error = "cannot allocate a camera buffer of " + std::to_string(bytes) + " bytes";
        return nullptr;
    }
    return std::unique_ptr<CameraBuffer>(new CameraBuffer(static_cast<uint8_t*>(data), bytes));
}

CameraBuffer::~CameraBuffer() {
    CameraHostFreeBuffer(data_);
}

void* CameraAllocatorDescriptor() {
    return const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
}

long CameraLiveBuffers() {
    return CameraHostLiveBuffers();
}

}  // namespace varelo_tool
