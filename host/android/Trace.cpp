// System trace sections as Chrome trace-event JSON, written to the file that
// VARELO_TRACE_FILE names (ui.perfetto.dev and chrome://tracing open it). Without the
// variable no tag is enabled.
#include <cutils/trace.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "HostAndroid.h"

extern "C" {
// Appends begin and end events to one JSON array in a file that atrace_setup opens. WriteEvent
// builds the event text first, then takes the TraceState mutex for the separator and the write,
// and drops the event if no file is open. The array is completed by HostTraceClose or, failing
// that, by the destructor of the static state at exit.
atrace_atomic_bool atrace_is_ready{false};
uint64_t atrace_enabled_tags = 0;
}

namespace {

struct TraceState {
    std::mutex mutex;
    FILE* file = nullptr;
    bool first = true;
    ~TraceState() { Close(); }
    // Clearing the pointer makes a second call do nothing, so the destructor can follow
    // HostTraceClose without writing the bracket twice.
    void Close() {
        if (file != nullptr) {
            std::fputs("\n]\n", file);
            std::fclose(file);
            file = nullptr;
        }
    }
};

TraceState& State() {
    static TraceState state;
    return state;
}

double NowMicros() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void AppendEscaped(std::string& out, const char* text) {
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
}

void WriteEvent(const char* phase, const char* name) {
    TraceState& s = State();
    std::string line;
    line.reserve(128);
    line += "{\"ph\":\"";
    line += phase;
    line += "\"";
    // End events carry no name; trace viewers pair them with the latest open begin of the same
    // tid.
    if (name != nullptr) {
        line += ",\"name\":\"";
        AppendEscaped(line, name);
        line += "\"";
    }
    char nums[96];
    std::snprintf(nums, sizeof(nums), ",\"pid\":%d,\"tid\":%d,\"ts\":%.3f}", static_cast<int>(getpid()),
                  static_cast<int>(syscall(SYS_gettid)), NowMicros());
    line += nums;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file == nullptr) {
        return;
    }
    // The separator goes before an event, not after it, so the array has no trailing comma
    // whenever it is closed.
    std::fputs(s.first ? "\n" : ",\n", s.file);
    s.first = false;
    std::fputs(line.c_str(), s.file);
    std::fflush(s.file);
}

}  // namespace

extern "C" void atrace_setup(void) {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (atrace_is_ready.load()) {
        return;
    }
    const char* path = std::getenv("VARELO_TRACE_FILE");
    if (path != nullptr && path[0] != '\0') {
        s.file = std::fopen(path, "w");
        if (s.file != nullptr) {
            std::fputs("[", s.file);
            atrace_enabled_tags = ATRACE_TAG_CAMERA;
        } else {
            std::fprintf(stderr, "trace: cannot open %s\n", path);
        }
    }
    // Set last, after the tags, and also when no file was opened, so later calls return early and
    // a failed open is not retried.
    atrace_is_ready.store(true);
}

extern "C" void atrace_begin_body(const char* name) {
    WriteEvent("B", name);
}

extern "C" void atrace_end_body(void) {
    WriteEvent("E", nullptr);
}

extern "C" void HostTraceClose(void) {
    TraceState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.Close();
}
