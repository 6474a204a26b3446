// Result codes of every operation that can fail. 0 is success; failures have the top bit set.
#pragma once

#include <cstdint>

namespace PLQ {

enum ResultCode : uint32_t {
    RC_OK = 0x00000000,
    RC_NG = 0x00000001,
    RC_Error = 0x80000000,
    RC_NoImplementation = 0x80000001,
    RC_NullPointer = 0x80000002,
    RC_OutOfMemory = 0x80000003,
    RC_NoEntity = 0x80000004,
    RC_NoInterface = 0x80000005,
    RC_Busy = 0x80000006,
    RC_InvalidArgument = 0x80000007,
    RC_IndexOutOfRange = 0x80000008,
    RC_OutOfTime = 0x80000009,
    RC_Retry = 0x8000000A,
    RC_OpenFailed = 0x8000000C,
    RC_RWFailed = 0x8000000D,
    RC_InitFailed = 0x8000000E,
    RC_AllocFailed = 0x8000000F,
    RC_NpuFailed = 0x80000010,
};

// The text a log line prints for `code`; "unknow error code" for values without a name.
const char* ResultCodeName(uint32_t code);

}  // namespace PLQ
