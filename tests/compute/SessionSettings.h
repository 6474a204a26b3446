// Compute-session settings as AlgoInit fills them for each algorithm type.
#pragma once

#include <string>

#include "image/MySession.h"

namespace vtest {

inline PLQ::MySession SessionSettings(const std::string& clProgram) {
    PLQ::MySession s;
    s.name = "VareloAlgo";
    s.value0 = 2;
    s.value1 = 7;
    s.value2 = 4;
    s.value3 = 2;
    s.clProgramPath = clProgram;  // empty for the text and moire algorithms
    s.flag0 = 1;
    s.flag1 = 0;
    s.flag2 = 0;
    return s;
}

}  // namespace vtest
