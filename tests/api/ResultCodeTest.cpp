/*
 * Checks the name lookup against a table of codes and exact spellings. Besides the named codes it
 * covers the gaps, such as 0x8000000B and 0x8000000F, and values beyond the ends, such as
 * 0x7FFFFFFF and 0x80000010, which must give the fallback text.
 */
#include <gtest/gtest.h>

#include "util/ResultCode.h"

namespace {

TEST(ResultCodeName, WholeTable) {
    struct Case {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x00000001, "RC_NG"},
        {0x00000002, "unknow error code"},
        {0x80000000, "RC_Error"},
        {0x80000001, "RC_NoImplementation"},
        {0x80000002, "RC_NullPointer"},
        {0x80000003, "RC_OutOfMemory"},
        {0x80000004, "RC_NoEntity"},
        {0x80000005, "RC_NoInterface"},
        {0x80000006, "RC_Busy"},
        {0x80000007, "RC_InvalidArgument"},
        {0x80000008, "RC_IndexOutOfRange"},
        {0x80000009, "RC_OutOfTime"},
        {0x8000000A, "RC_Retry"},
        {0x8000000B, "unknow error code"},
        {0x8000000C, "RC_OpenFailed"},
        {0x8000000D, "RC_RWFailed"},
        {0x8000000E, "RC_InitFailed"},
        {0x8000000F, "unknow error code"},
        {0x80000010, "unknow error code"},
        {0x7FFFFFFF, "unknow error code"},
        {0xFFFFFFFF, "unknow error code"},
    };
    for (const auto& c : cases) {
        // Prints a failing code in hexadecimal, as the table writes it.
        EXPECT_STREQ(PLQ::ResultCodeName(c.code), c.name) << std::hex << c.code;
    }
}

}  // namespace
