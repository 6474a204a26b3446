// The Android log on standard error, in logcat's threadtime format, filtered by
// ANDROID_LOG_TAGS ("*:W", "PLQ.VareloAlgo.NPUEngine:D *:S", ...; unset shows everything).
#include <android/log.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>

#include "HostAndroid.h"

namespace {

// Passes a log line through three stages: formatting into a local buffer, an optional in-process
// hook, and a per-tag priority threshold that decides whether it reaches standard error. The hook
// and the thresholds live in one LogState, whose mutex is held from the hook call to the end of
// the write, so neither can change halfway through a line. The thresholds are parsed from the
// environment when the first line arrives, or again on an explicit reload.
struct LogState {
    std::mutex mutex;
    HostLogCaptureFn capture = nullptr;
    void* captureUser = nullptr;
    bool filterLoaded = false;
    int defaultMin = ANDROID_LOG_VERBOSE;
    std::unordered_map<std::string, int> tagMin;
};

LogState& State() {
    static LogState* state = new LogState();  // lives past static destruction
    return *state;
}

int PriorityOfLetter(char c) {
    switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'V':
            return ANDROID_LOG_VERBOSE;
        case 'D':
            return ANDROID_LOG_DEBUG;
        case 'I':
            return ANDROID_LOG_INFO;
        case 'W':
            return ANDROID_LOG_WARN;
        case 'E':
            return ANDROID_LOG_ERROR;
        case 'F':
            return ANDROID_LOG_FATAL;
        case 'S':
            return ANDROID_LOG_SILENT;
        default:
            return -1;
    }
}

// The caller holds the mutex. Clearing first makes a reload replace the old rules instead of
// adding to them. "Foo:D *:S" sets tagMin["Foo"] to debug and defaultMin to silent, so an error
// from tag Bar is dropped.
void LoadFilter(LogState& s) {
    s.filterLoaded = true;
    s.defaultMin = ANDROID_LOG_VERBOSE;
    s.tagMin.clear();
    const char* env = std::getenv("ANDROID_LOG_TAGS");
    if (env == nullptr) {
        return;
    }
    std::string tags(env);
    size_t pos = 0;
    while (pos < tags.size()) {
        size_t end = tags.find_first_of(" \t,", pos);
        if (end == std::string::npos) {
            end = tags.size();
        }
        std::string item = tags.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) {
            continue;
        }
        // Splitting at the last colon lets a tag contain colons itself: "a:b:W" is tag "a:b" at
        // warning.
        size_t colon = item.rfind(':');
        std::string tag = colon == std::string::npos ? item : item.substr(0, colon);
        // A bare tag admits everything, while "Foo:" or an unknown letter gives -1 and the item is
        // skipped.
        int prio = colon == std::string::npos
                       ? ANDROID_LOG_VERBOSE
                       : (colon + 1 < item.size() ? PriorityOfLetter(item[colon + 1]) : -1);
        if (prio < 0) {
            continue;
        }
        if (tag == "*") {
            s.defaultMin = prio;
        } else {
            s.tagMin[tag] = prio;
        }
    }
}

char LetterOf(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

extern "C" void HostLogSetCapture(HostLogCaptureFn fn, void* user) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.capture = fn;
    s.captureUser = user;
}

extern "C" void HostLogReloadFilter(void) {
    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    LoadFilter(s);
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    char message[4096];
    int n = std::vsnprintf(message, sizeof(message), fmt != nullptr ? fmt : "", ap);
    if (n < 0) {
        message[0] = '\0';
    }
    if (tag == nullptr) {
        tag = "";
    }

    LogState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.capture != nullptr) {
        // Runs with the mutex held, so the hook must not log or install another hook: either would
        // lock the same mutex again.
        s.capture(s.captureUser, prio, tag, message);
    }
    if (!s.filterLoaded) {
        LoadFilter(s);
    }
    auto it = s.tagMin.find(tag);
    int minPrio = it != s.tagMin.end() ? it->second : s.defaultMin;
    // The second test keeps a silenced tag quiet even for a line logged at silent priority itself,
    // which would pass the first.
    if (prio < minPrio || minPrio >= ANDROID_LOG_SILENT) {
        return 0;
    }

    size_t len = std::strlen(message);
    // The format below adds its own newline; the hook has already been given the message
    // untrimmed.
    while (len > 0 && message[len - 1] == '\n') {
        message[--len] = '\0';
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm local;
    localtime_r(&tv.tv_sec, &local);
    std::fprintf(stderr, "%02d-%02d %02d:%02d:%02d.%03d %5d %5d %c %s: %s\n", local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                 static_cast<int>(getpid()), static_cast<int>(syscall(SYS_gettid)), LetterOf(prio), tag,
                 message);
    return static_cast<int>(len);
}
