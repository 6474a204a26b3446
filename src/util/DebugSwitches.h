// Debug switches: boolean system properties read once per process, and the property reader.
#pragma once

#include <string>

namespace PLQ {

// The property prefix every switch shares.
#define VARELO_PROPERTY_PREFIX "vendor.camera.plq.VareloAlgo."

extern const char* const kBypassProperty;  // "vendor.camera.plq.VareloAlgo.bypass"

struct DebugSwitches {
    bool time = false;         // set: timers are silent
    bool systrace = false;     // set: trace sections are written
    bool debugLog = false;     // set: level-D lines are printed
    bool logiDisable = false;  // set: level-I lines are dropped
    bool memoryDebug = false;  // set: memory trace and allocator debug lines
    bool dumpFile = false;     // set: image and buffer dumps
    bool loaded = false;
    // Device paths a host may relocate (read together with the switches; empty = the default).
    std::string dumpDir;
    std::string clProgram;
};

// True when the property's value begins with "1" or, ignoring case, "true".
bool GetProperty(const char* name);

// The raw value of a property ("" when unset).
std::string GetPropertyString(const char* name);

// The process-wide switch record, filled on first use and never refreshed.
const DebugSwitches& GetDebugSwitches();

}  // namespace PLQ
