// Progress of a run on standard error. A batch on a terminal shows one bar rewritten in place
// (images done, rate, time left), with failures printed above it; elsewhere it prints one
// plain line per image. A single image with many frames shows its frames the same way, once
// the run has taken a second on a terminal, or every ten seconds elsewhere; a frame that takes
// that long shows its patches done as well. Thread-safe: patches are reported from a watcher
// thread while the library works.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace varelo_tool {

class Progress {
  public:
    // `total` images (batch) or frames (single image).
    Progress(int total, bool batch);
    ~Progress() { Done(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One frame of a single image done.
    void Frame(int done, double lastMs);
    // Within the current image: `patches` of `total` done in frame `frame` of `frames`;
    // `image` names it in a batch.
    void Patches(const std::string& image, int frame, int frames, int patches, int total);
    // A line for the user (a warning, a note about the input), printed above the bar.
    void Note(const std::string& line);
    // One image of a batch done: `line` says how it went ("a.png: 21.3 ms per frame" or the
    // failure); failures always show, successes only as plain lines.
    void Image(int done, const std::string& line, bool failed);
    // Clears the bar from the terminal.
    void Done();

  private:
    void Clear();
    double Elapsed() const;

    std::mutex mutex_;
    int imagesDone_ = 0;
    double imageStart_ = 0;
    double lastPatchLine_ = 0;
    int total_;
    bool batch_;
    bool tty_;
    int barWidth_ = 30;
    std::chrono::steady_clock::time_point start_;
    double lastShown_ = 0;
    bool shown_ = false;
};

// "[########............] 4/10 images, 2.5 images/s, 0:03 left" for `width` bar cells.
std::string ProgressBar(int done, int total, double elapsedSeconds, int width);

}  // namespace varelo_tool
