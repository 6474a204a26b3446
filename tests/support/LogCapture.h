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

    // Number of lines that read exactly "[<fn cut or padded to 13>, <line>] <message>".
    size_t CountLine(const std::string& fn, const std::string& message, int priority = -1) const {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t n = 0;
        for (const auto& l : lines_) {
            if ((priority < 0 || l.priority == priority) && IsPrefixedLine(l.text, fn, message)) {
                ++n;
            }
        }
        return n;
    }
    bool HasLine(const std::string& fn, const std::string& message, int priority = -1) const {
        return CountLine(fn, message, priority) > 0;
    }

    // "[fn, line] message" with fn cut or padded to 13 columns and the line number
    // right-aligned in at least 3.
    static bool IsPrefixedLine(const std::string& text, const std::string& fn, const std::string& message) {
        std::string head =
            "[" + (fn.size() >= 13 ? fn.substr(0, 13) : fn + std::string(13 - fn.size(), ' ')) + ", ";
        if (text.compare(0, head.size(), head) != 0) {
            return false;
        }
        size_t close = text.find("] ", head.size());
        if (close == std::string::npos || close - head.size() < 3) {
            return false;
        }
        for (size_t i = head.size(); i < close; ++i) {
            if (text[i] != ' ' && (text[i] < '0' || text[i] > '9')) {
                return false;
            }
        }
        return text.compare(close + 2, std::string::npos, message) == 0;
    }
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
