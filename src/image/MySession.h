// Settings of the process's one compute session, filled by AlgoInit and built by the
// top-level algorithm object.
#pragma once

#include <cstdint>
#include <string>

namespace PLQ {

struct MySession {
    std::string name;           // SetName
    int32_t value0 = 0;         // not used by Build
    int32_t value1 = 0;         // SetPriority
    int32_t value2 = 0;         // SetPerfLevel
    int32_t value3 = 0;         // SetPowerLevel
    std::string clProgramPath;  // AddProgram; empty: the session builds no OpenCL program
    uint8_t flag0 = 0;          // passed with the program: a program that must build
    uint8_t flag1 = 0;          // SetBlockingSubmit, only with a program
    uint8_t flag2 = 0;          // EnableProfiling
    std::string closing;        // SetBuildOptions, when not empty

    // Configures the process's session with these settings and initialises its runtime.
    bool Build();
};

}  // namespace PLQ
