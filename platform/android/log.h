// Android log, as the library calls it.
#pragma once

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

// Values count up from 0, so ANDROID_LOG_DEBUG is 3 and ANDROID_LOG_ERROR is 6; reordering the
// names would change what prio tells the log.
typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);

#ifdef __cplusplus
}
#endif
