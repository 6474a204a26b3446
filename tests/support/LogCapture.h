// Collects the library's log lines in-process through the host log's capture hook.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "HostAndroid.h"

namespace vtest {

struct LogLine {
    int priority;      // Android priority: 3 D, 4 I, 5 W, 6 E
    std::string tag;   // full Android tag, e.g. "PLQ.VareloAlgo.AlgoInterface"
    std::string text;  // the formatted message
};

class LogCapture {
public:
    LogCapture() { HostLogSetCapture(&LogCapture::Hook, this); }
    ~LogCapture() { HostLogSetCapture(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Number of lines whose message contains `needle` (and, when given, with that priority).
    size_t Count(const std::string& needle, int priority = -1) const {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& l : lines_) {
            if (l.text.find(needle) != std::string::npos && (priority < 0 || l.priority == priority)) {
                ++n;
            }
        }
        return n;
    }
    bool Has(const std::string& needle, int priority = -1) const { return Count(needle, priority) > 0; }
    // All messages joined by newlines, for failure output.
    std::string Dump() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (const auto& l : lines_) {
            out += std::to_string(l.priority) + " " + l.tag + ": " + l.text + "\n";
        }
        return out;
    }

private:
    static void Hook(void* user, int priority, const char* tag, const char* message) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back({priority, tag, message});
    }
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

}  // namespace vtest
