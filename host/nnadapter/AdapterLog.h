// Log lines of the host adapter, under the Android tag "QeNNAdapter".
#pragma once

#include <android/log.h>

namespace nnhost {

void Log(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace nnhost

#define NN_LOGE(...) ::nnhost::Log(ANDROID_LOG_ERROR, __VA_ARGS__)
#define NN_LOGW(...) ::nnhost::Log(ANDROID_LOG_WARN, __VA_ARGS__)
#define NN_LOGI(...) ::nnhost::Log(ANDROID_LOG_INFO, __VA_ARGS__)
