#include "AdapterLog.h"

#include <cstdarg>

namespace nnhost {

void Log(int priority, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    __android_log_vprint(priority, "QeNNAdapter", fmt, args);
    va_end(args);
}

}  // namespace nnhost
