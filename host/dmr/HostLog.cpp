/*
 * Turns printf-style arguments into a va_list and hands them to the Android log.
 */
#include "HostLog.h"

#include <cstdarg>

namespace DMR {
namespace host {

void Log(int priority, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    __android_log_vprint(priority, "DMR", fmt, args);
    va_end(args);
}

}  // namespace host
}  // namespace DMR
