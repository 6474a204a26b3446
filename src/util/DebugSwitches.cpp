/*
 * Reads system properties and keeps the switches and two paths in one record. The first
 * GetDebugSwitches call fills it through LoadSwitches, once even if threads race, and later calls
 * return the same object. A property changed after that has no effect on the record until the
 * process restarts.
 */
#include "util/DebugSwitches.h"

#include <strings.h>
#include <sys/system_properties.h>

#include <cstring>

#include "util/DevicePaths.h"
#include "util/Log.h"
#include "util/SecureFunc.h"

namespace PLQ {

const char* const kBypassProperty = VARELO_PROPERTY_PREFIX "bypass";

namespace {
constexpr size_t kPropertyBufSize = 256;
}

// Taking the array by reference keeps sizeof(value) at 256; with a plain pointer it would be the
// pointer's size.
static bool ReadProperty(const char* name, char (&value)[kPropertyBufSize], int* length) {
    errno_t err = memset_s(value, sizeof(value), 0, sizeof(value));
    if (err != EOK) {
        // Only an ungated level may be logged here: LogInfo and LogDebug would call
        // GetDebugSwitches while its static is still being initialised.
        VLOGE_FN("PropertyParse", "GetProperty", "memset_s failed! err = %d", err);
        return false;
    }
    *length = __system_property_get(name, value);
    return true;
}

bool GetProperty(const char* name) {
    char value[kPropertyBufSize];
    int length = 0;
    if (!ReadProperty(name, value, &length)) {
        return false;
    }
    // Only the start of the value counts: "1", "10" and "TRUE" are on, "0", "yes" and an unset
    // property are off.
    return length >= 1 && (std::strncmp(value, "1", 1) == 0 || strncasecmp(value, "true", 4) == 0);
}

std::string GetPropertyString(const char* name) {
    char value[kPropertyBufSize];
    int length = 0;
    if (!ReadProperty(name, value, &length) || length < 1) {
        return std::string();
    }
    return std::string(value);
}

static DebugSwitches LoadSwitches() {
    DebugSwitches s;
    s.systrace = GetProperty(VARELO_PROPERTY_PREFIX "systrace.enable");
    s.time = GetProperty(VARELO_PROPERTY_PREFIX "time.enable");
    s.debugLog = GetProperty(VARELO_PROPERTY_PREFIX "debuglog.enable");
    s.logiDisable = GetProperty(VARELO_PROPERTY_PREFIX "logi.disable");
    s.memoryDebug = GetProperty(VARELO_PROPERTY_PREFIX "memorydebug.enable");
    s.dumpFile = GetProperty(VARELO_PROPERTY_PREFIX "dumpfile.enable");
    s.dumpDir = GetPropertyString(VARELO_DUMP_DIR_PROPERTY);
    // No slash is added to a relocated directory, so the property's value must bring its own.
    if (s.dumpDir.empty()) {
        s.dumpDir = VARELO_DUMP_DIR_DEFAULT;
    }
    s.clProgram = GetPropertyString(VARELO_CL_PROGRAM_PROPERTY);
    if (s.clProgram.empty()) {
        s.clProgram = VARELO_CL_PROGRAM_DEFAULT;
    }
    s.loaded = true;
    return s;
}

const DebugSwitches& GetDebugSwitches() {
    static const DebugSwitches switches = LoadSwitches();
    return switches;
}

const std::string& DumpDir() {
    return GetDebugSwitches().dumpDir;
}

const std::string& ClProgramPath() {
    return GetDebugSwitches().clProgram;
}

}  // namespace PLQ
