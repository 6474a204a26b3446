/*
 * Formats printf-style messages into the Android log and strips trailing line breaks from
 * exception texts, treating a null text as empty.
 */
#include "AdapterLog.h"

#include <cstdarg>

namespace nnhost {

void Log(int priority, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    __android_log_vprint(priority, "QeNNAdapter", fmt, args);
    va_end(args);
}

std::string OneLine(const char* text) {
    std::string s = text != nullptr ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

}  // namespace nnhost
