// Settings of the process's one compute session, filled by AlgoInit and built by the
// top-level algorithm object.
#pragma once

#include <cstdint>
#include <string>

namespace PLQ {

struct MySession {
    std::string name;
    int32_t value0 = 0;  // not used by Build
    int32_t value1 = 0;  // integer operation A
    int32_t value2 = 0;  // integer operation B
    int32_t value3 = 0;  // integer operation C
    std::string clProgramPath;  // empty: the session builds no OpenCL program
    uint8_t flag0 = 0;  // passed with the program
    uint8_t flag1 = 0;  // flag operation E
    uint8_t flag2 = 0;  // flag operation D
    std::string closing;  // string operation F, when not empty

    bool Build();
};

}  // namespace PLQ
