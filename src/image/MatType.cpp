/*
 * Gives MatElementBytes its sizes: type 0x0403 has depth 4, so 4 bytes.
 */
#include "image/MatType.h"

namespace PLQ {

uint32_t gMatDepthBytes[kMatDepthCount] = {1, 1, 2, 2, 4, 4, 8, 8, 2, 4, 8};

}  // namespace PLQ
