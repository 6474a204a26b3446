// Log lines of the host adapter, under the Android tag "QeNNAdapter".
#pragma once

#include <android/log.h>

#include <string>

namespace nnhost {

void Log(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// An exception text without its trailing line breaks (OpenCV ends its messages with one).
std::string OneLine(const char* text);

}  // namespace nnhost

#define NN_LOGE(...) ::nnhost::Log(ANDROID_LOG_ERROR, __VA_ARGS__)
#define NN_LOGW(...) ::nnhost::Log(ANDROID_LOG_WARN, __VA_ARGS__)
#define NN_LOGI(...) ::nnhost::Log(ANDROID_LOG_INFO, __VA_ARGS__)
