// System trace sections under the camera tag, switched by the systrace switch.
#pragma once

namespace PLQ {

void TraceBegin(const char* label);
void TraceEnd();

// A section that closes exactly once: at End() or, failing that, when it goes out of scope.
class TraceSection {
  public:
    explicit TraceSection(const char* label) { TraceBegin(label); }
    ~TraceSection() { End(); }
    void End() {
        if (open_) {
            open_ = false;
            TraceEnd();
        }
    }
    TraceSection(const TraceSection&) = delete;
    TraceSection& operator=(const TraceSection&) = delete;

  private:
    bool open_ = true;
};

}  // namespace PLQ
