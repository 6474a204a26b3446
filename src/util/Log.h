// The library's logger: four printf-style functions, one per level, writing to the Android
// log under "PLQ.VareloAlgo." + module tag. A switched-off level formats nothing.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace PLQ {

enum LogLevelBit : uint32_t {
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARN = 4,
    LOG_LEVEL_ERROR = 8,
};

#define VARELO_LOG_TAG_PREFIX "PLQ.VareloAlgo."
constexpr size_t kMaxAndroidTagLen = 40;

void LogDebug(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogInfo(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogWarning(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void LogError(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Printer interface; the logger installs a TimingLogPrinter over AndroidSystemLogPrinter.
class ILogPrinter {
  public:
    virtual ~ILogPrinter() = default;
    virtual void Print(uint32_t levelBit, const char* levelLetter, const char* tag, const char* fmt,
                       va_list args) = 0;
    virtual void Print(uint32_t levelBit, const std::string& levelLetter, const std::string& tag,
                       const std::string& fmt, va_list args) = 0;
    virtual std::string Prefix() { return std::string(); }
};

class ITimingLogPrinter : public ILogPrinter {};

class AndroidSystemLogPrinter : public ITimingLogPrinter {
  public:
    void Print(uint32_t levelBit, const char* levelLetter, const char* tag, const char* fmt,
               va_list args) override;
    void Print(uint32_t levelBit, const std::string& levelLetter, const std::string& tag,
               const std::string& fmt, va_list args) override;
};

// Adds a local time stamp prefix ("%Y-%m-%d %H:%M:%S.mmm ") to the printer it wraps.
template <class Base>
class TimingLogPrinter : public Base {
  public:
    std::string Prefix() override;
};

// Android priority of a level bit (3, 4, 5, 6), 0 for anything else.
int LogPriorityOf(uint32_t levelBit);

}  // namespace PLQ

// Lines with the usual "[function, line] " prefix.
#define VLOG_PREFIX "[%-13.13s, %3d] "
#define VLOGD(tag, fmt, ...) ::PLQ::LogDebug(tag, VLOG_PREFIX fmt, __func__, __LINE__, ##__VA_ARGS__)
#define VLOGI(tag, fmt, ...) ::PLQ::LogInfo(tag, VLOG_PREFIX fmt, __func__, __LINE__, ##__VA_ARGS__)
#define VLOGW(tag, fmt, ...) ::PLQ::LogWarning(tag, VLOG_PREFIX fmt, __func__, __LINE__, ##__VA_ARGS__)
#define VLOGE(tag, fmt, ...) ::PLQ::LogError(tag, VLOG_PREFIX fmt, __func__, __LINE__, ##__VA_ARGS__)
// The same with an explicit function name.
#define VLOGD_FN(tag, fn, fmt, ...) ::PLQ::LogDebug(tag, VLOG_PREFIX fmt, fn, __LINE__, ##__VA_ARGS__)
#define VLOGI_FN(tag, fn, fmt, ...) ::PLQ::LogInfo(tag, VLOG_PREFIX fmt, fn, __LINE__, ##__VA_ARGS__)
#define VLOGW_FN(tag, fn, fmt, ...) ::PLQ::LogWarning(tag, VLOG_PREFIX fmt, fn, __LINE__, ##__VA_ARGS__)
#define VLOGE_FN(tag, fn, fmt, ...) ::PLQ::LogError(tag, VLOG_PREFIX fmt, fn, __LINE__, ##__VA_ARGS__)
// The level-D entry line "Enter Func: <name> line: <n>".
#define VLOG_ENTER(tag, fn) ::PLQ::LogDebug(tag, "Enter Func: %s line: %d", fn, __LINE__)
