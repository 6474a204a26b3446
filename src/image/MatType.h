// The 16-bit element type of a Mat: depth index in the high byte, channel count in the low
// byte. Channel byte 0 stands for a 4:2:0 semi-planar YUV layout (a full plane followed by a
// half-height interleaved chroma plane).
#pragma once

#include <cstdint>

namespace PLQ {

using MatType = uint16_t;

constexpr uint32_t kMatDepthCount = 11;
// Codes from here on are not valid.
constexpr MatType kMatTypeLimit = 0x0B00;

// Bytes per element of each depth index; all size arithmetic reads this table.
extern uint32_t gMatDepthBytes[kMatDepthCount];

constexpr MatType MakeMatType(uint32_t depth, uint32_t channels) {
    return static_cast<MatType>(((depth & 0xFF) << 8) | (channels & 0xFF));
}
constexpr bool IsValidMatType(MatType type) {
    return type < kMatTypeLimit;
}
constexpr uint32_t MatDepth(MatType type) {
    return type >> 8;
}
constexpr uint32_t MatChannelByte(MatType type) {
    return type & 0xFF;
}
// Channels per pixel: the channel byte, 1 for the 4:2:0 layout.
constexpr uint32_t MatChannels(MatType type) {
    return MatChannelByte(type) != 0 ? MatChannelByte(type) : 1;
}
// Bytes per element, 0 for a code that is not valid.
inline uint32_t MatElementBytes(MatType type) {
    return IsValidMatType(type) ? gMatDepthBytes[MatDepth(type)] : 0;
}

}  // namespace PLQ
