/*
 * Turns a result code into its name through a table indexed by the code's distance from RC_Error.
 */
#include "util/ResultCode.h"

namespace PLQ {

const char* ResultCodeName(uint32_t code) {
    static const char* const kNames[] = {
        "RC_Error",           "RC_NoImplementation", "RC_NullPointer", "RC_OutOfMemory",
        "RC_NoEntity",        "RC_NoInterface",      "RC_Busy",        "RC_InvalidArgument",
        "RC_IndexOutOfRange", "RC_OutOfTime",        "RC_Retry",       nullptr,
        "RC_OpenFailed",      "RC_RWFailed",         "RC_InitFailed",
    };
    static const char kUnknown[] = "unknow error code";
    if (code == RC_NG) {
        return "RC_NG";
    }
    // 0x8000000B has no enumerator; its null entry at index 11 keeps RC_OpenFailed (0x8000000C) at
    // index 12 and yields the unknown text.
    if (code >= RC_Error && code <= RC_InitFailed) {
        const char* name = kNames[code - RC_Error];
        return name != nullptr ? name : kUnknown;
    }
    return kUnknown;
}

}  // namespace PLQ
