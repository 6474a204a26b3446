/*
 * Turns a 32-bit result code into text for messages: a switch picks the name, and DescribeResult
 * puts the code in hexadecimal before it. Nothing is kept between calls, and the names are string
 * literals, so callers do not free them.
 */
#include "ResultNames.h"

#include <cstdio>

namespace varelo_tool {

const char* ResultName(uint32_t code) {
    switch (code) {
        case 0x00000000u:
            return "RC_OK";
        case 0x00000001u:
            return "RC_NG";
        case 0x80000000u:
            return "RC_Error";
        case 0x80000001u:
            return "RC_NoImplementation";
        case 0x80000002u:
            return "RC_NullPointer";
        case 0x80000003u:
            return "RC_OutOfMemory";
        case 0x80000004u:
            return "RC_NoEntity";
        case 0x80000005u:
            return "RC_NoInterface";
        case 0x80000006u:
            return "RC_Busy";
        case 0x80000007u:
            return "RC_InvalidArgument";
        case 0x80000008u:
            return "RC_IndexOutOfRange";
        case 0x80000009u:
            return "RC_OutOfTime";
        case 0x8000000Au:
            return "RC_Retry";
        case 0x8000000Cu:
            return "RC_OpenFailed";
        case 0x8000000Du:
            return "RC_RWFailed";
        case 0x8000000Eu:
            return "RC_InitFailed";
        case 0x8000000Fu:
            return "RC_AllocFailed";
        case 0x80000010u:
            return "RC_NpuFailed";
        // Codes without a case end here; 0x8000000B lies between listed codes yet has none, so it
        // reads "unknown".
        default:
            return "unknown";
    }
}

std::string DescribeResult(uint32_t code) {
    // The longest text is 32 characters, 0x80000001 with its 19-character name, so 64 bytes leave
    // room.
    char text[64];
    std::snprintf(text, sizeof(text), "0x%08X (%s)", static_cast<unsigned>(code), ResultName(code));
    return text;
}

}  // namespace varelo_tool
