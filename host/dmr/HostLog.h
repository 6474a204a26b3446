// Log lines of the host compute framework, through the Android log under the tag "DMR".
#pragma once

#include <android/log.h>

namespace DMR {
namespace host {

void Log(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace host
}  // namespace DMR
