// Names of the library's result codes, for the tool's messages. The tool keeps its own table
// (it links nothing of the library but its five exported functions).
#pragma once

#include <cstdint>
#include <string>

namespace varelo_tool {

// "RC_NpuFailed" for 0x80000010, ..., "unknown" for a value the library does not define.
const char* ResultName(uint32_t code);

// "0x80000010 (RC_NpuFailed)".
std::string DescribeResult(uint32_t code);

}  // namespace varelo_tool
