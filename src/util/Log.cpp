/*
 * Carries a printf-style line from the level functions to the Android log. Each function tests its
 * switch, then passes its arguments through LogV to the single Logger, which checks its mask and
 * hands the line to its printer. One mutex covers creating, using and deleting the printer, so no
 * thread prints through one being deleted.
 */
#include "util/Log.h"

#include <android/log.h>
#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>

#include "util/DebugSwitches.h"

namespace PLQ {

namespace {

// One process-wide logger. It lives in static storage and is never destructed, so that
// objects torn down at process exit (allocators, caches) can still log their reports; at
// exit only its printer is destroyed, and a line logged after that installs a new one.
class Logger {
  public:
    static Logger& Get() {
        static Logger* logger = Create();
        return *logger;
    }

    void Print(uint32_t bit, const char* letter, const char* tag, const char* fmt, va_list args) {
        // Read without the lock, which holds because mask_ is never changed after construction.
        if ((mask_ & bit) == 0) {
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (printer_ == nullptr) {
            printer_ = new (std::nothrow) TimingLogPrinter<AndroidSystemLogPrinter>();
            if (printer_ == nullptr) {
                return;
            }
        }
        printer_->Print(bit, letter, tag, fmt, args);
    }

    void DestroyPrinter() {
        std::lock_guard<std::mutex> lock(mutex_);
        delete printer_;
        // Without the reset a later Print would use the deleted printer instead of making a new
        // one.
        printer_ = nullptr;
    }

  private:
    static Logger* Create() {
        alignas(Logger) static unsigned char storage[sizeof(Logger)];
        Logger* logger = new (storage) Logger();
        // Its destructor runs at process exit and reaches the logger through Get, whose static is
        // a plain pointer and needs no destruction.
        static struct AtExit {
            ~AtExit() { Logger::Get().DestroyPrinter(); }
        } atExit;
        return logger;
    }

    uint32_t mask_ = LOG_LEVEL_DEBUG | LOG_LEVEL_INFO | LOG_LEVEL_WARN | LOG_LEVEL_ERROR;
    ILogPrinter* printer_ = nullptr;
    std::mutex mutex_;
};

// Indexed by the bit's value, not its position: 1, 2, 4 and 8 hold priorities, and the gaps, such
// as the combination 3, give 0.
const int kPriorityOfBit[9] = {0, ANDROID_LOG_DEBUG, ANDROID_LOG_INFO, 0, ANDROID_LOG_WARN, 0, 0,
                               0, ANDROID_LOG_ERROR};

void LogV(uint32_t bit, const char* letter, const char* tag, const char* fmt, va_list args) {
    Logger::Get().Print(bit, letter, tag, fmt, args);
}

}  // namespace

int LogPriorityOf(uint32_t levelBit) {
    return levelBit < 9 ? kPriorityOfBit[levelBit] : 0;
}

void AndroidSystemLogPrinter::Print(uint32_t levelBit, const char* /*levelLetter*/, const char* tag,
                                    const char* fmt, va_list args) {
    char androidTag[kMaxAndroidTagLen + 1];
    // The prefix takes 15 of the 40 characters, leaving 25 for the module tag; snprintf cuts a
    // longer one.
    std::snprintf(androidTag, sizeof(androidTag), "%s%s", VARELO_LOG_TAG_PREFIX, tag != nullptr ? tag : "");
    // This uses up args; printing the same line twice would need a va_copy first.
    __android_log_vprint(LogPriorityOf(levelBit), androidTag, fmt, args);
}

void AndroidSystemLogPrinter::Print(uint32_t levelBit, const std::string& levelLetter, const std::string& tag,
                                    const std::string& fmt, va_list args) {
    Print(levelBit, levelLetter.c_str(), tag.c_str(), fmt.c_str(), args);
}

template <class Base>
std::string TimingLogPrinter<Base>::Prefix() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    char buf[48];
    size_t n = std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &local);
    // Continues over strftime's terminator: 19 characters plus 5 fit the 48-byte buffer, and 7300
    // microseconds become ".007 ".
    std::snprintf(buf + n, sizeof(buf) - n, ".%03d ", static_cast<int>(tv.tv_usec / 1000));
    return std::string(buf);
}

// Prefix is defined only in this source file, so a printer over another Base needs its own
// instantiation here.
template class TimingLogPrinter<AndroidSystemLogPrinter>;

// A true gate drops the line before the arguments are touched, so debugLog is negated below and
// logiDisable is not.
#define VARELO_DEFINE_LOG_FN(name, bit, letter, gate)  \
    void name(const char* tag, const char* fmt, ...) { \
        if (gate) {                                    \
            return;                                    \
        }                                              \
        va_list args;                                  \
        va_start(args, fmt);                           \
        LogV(bit, letter, tag, fmt, args);             \
        va_end(args);                                  \
    }

VARELO_DEFINE_LOG_FN(LogDebug, LOG_LEVEL_DEBUG, "D ", !GetDebugSwitches().debugLog)
VARELO_DEFINE_LOG_FN(LogInfo, LOG_LEVEL_INFO, "I ", GetDebugSwitches().logiDisable)
VARELO_DEFINE_LOG_FN(LogWarning, LOG_LEVEL_WARN, "W ", false)
VARELO_DEFINE_LOG_FN(LogError, LOG_LEVEL_ERROR, "E ", false)

}  // namespace PLQ
