/*
 * Writes progress to stderr: on a terminal one line that is rewritten in place, elsewhere plain
 * lines, with those for frames and patches at least ten seconds apart. Frame and Patches report
 * while work is running, Image and Note add results and remarks, and Done wipes the line at the
 * end. These five hold the mutex for their whole run, because PatchWatch calls Patches from its
 * own thread.
 */
#include "Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varelo_tool {

namespace {

// Rounds to whole seconds before splitting, so 59.6 s reads "1:00"; 125 s gives "2:05" and 3725 s
// gives "1:02:05".
std::string Clock(double seconds) {
    long s = static_cast<long>(std::lround(seconds));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof(text), "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

// The terminal's width, 80 when it does not say.
int Columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        return 80;
    }
    return size.ws_col;
}

// Bar cells that keep the whole line within the terminal: a wrapped line could not be
// rewritten in place.
int BarWidth() {
    // 80 columns give 30 cells, 60 give 10, and 50 or fewer none, which leaves the brackets and
    // the counts.
    return std::max(0, std::min(30, Columns() - 50));
}

}  // namespace

std::string ProgressBar(int done, int total, double elapsedSeconds, int width) {
    // Done must lie between 0 and total, or one of the two lengths below would be negative and
    // turn huge as size_t. 3 of 8 at width 30 gives 11 '#' and 19 '.'; a total of 0 shows a full
    // bar.
    const int filled = total > 0 ? done * width / total : width;
    std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                      std::string(static_cast<size_t>(width - filled), '.') + "] ";
    bar += std::to_string(done) + "/" + std::to_string(total) + " images";
    if (done > 0 && elapsedSeconds > 0) {
        const double rate = done / elapsedSeconds;
        char text[64];
        std::snprintf(text, sizeof(text), ", %.*f images/s, ", rate < 10 ? 2 : 1, rate);
        bar += text + Clock((total - done) / rate) + " left";
    }
    return bar;
}

Progress::Progress(int total, bool batch)
    : total_(total),
      batch_(batch),
      tty_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()) {
    if (batch_ && tty_) {
        barWidth_ = BarWidth();
        std::fprintf(stderr, "%s", ProgressBar(0, total_, 0, barWidth_).c_str());
        shown_ = true;
    }
}

// In milliseconds, so callers divide by 1000 for ProgressBar.
double Progress::Elapsed() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

// Expects the caller to hold mutex_, which must not be locked twice by one thread.
void Progress::Clear() {
    if (shown_ && tty_) {
        std::fputs("\r\033[K", stderr);
    }
}

void Progress::Frame(int done, double lastMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    const double elapsed = Elapsed();
    const double every = tty_ ? 100.0 : 10000.0;
    const double first = tty_ ? 1000.0 : 10000.0;
    // The last frame gets no line, and a run that ends within the first delay shows none at all.
    if (done >= total_ || elapsed < first || elapsed - lastShown_ < every) {
        return;
    }
    lastShown_ = elapsed;
    std::fprintf(stderr, tty_ ? "\rvarelo: frame %d/%d, last %.1f ms" : "varelo: frame %d/%d, last %.1f ms\n",
                 done, total_, lastMs);
    shown_ = true;
}

void Progress::Patches(const std::string& image, int frame, int frames, int patches, int total) {
    std::lock_guard<std::mutex> lock(mutex_);
    const double elapsed = Elapsed();
    const double first = tty_ ? 1000.0 : 10000.0;
    const double every = tty_ ? 200.0 : 10000.0;
    if (elapsed - imageStart_ < first || elapsed - lastPatchLine_ < every) {
        return;
    }
    lastPatchLine_ = elapsed;
    char text[160];
    std::snprintf(text, sizeof(text), "frame %d/%d, patch %d/%d, %.0f s", frame, frames, patches, total,
                  (elapsed - imageStart_) / 1000.0);
    if (!tty_) {
        std::fprintf(stderr, "varelo: %s%s\n", batch_ ? (image + ": ").c_str() : "", text);
        return;
    }
    std::string line = batch_ ? ProgressBar(imagesDone_, total_, elapsed / 1000.0, barWidth_) + "; " + text
                              : std::string("varelo: ") + text;
    // Within the line, so that the next one overwrites it.
    line.resize(std::min(line.size(), static_cast<size_t>(std::max(Columns() - 1, 1))));
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    shown_ = true;
}

void Progress::Note(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    std::fprintf(stderr, "varelo: %s\n", line.c_str());
    // Clear wiped the bar, so a batch draws it again below the note.
    if (batch_ && tty_) {
        std::fprintf(stderr, "%s", ProgressBar(imagesDone_, total_, Elapsed() / 1000.0, barWidth_).c_str());
    } else {
        shown_ = false;
    }
}

void Progress::Image(int done, const std::string& line, bool failed) {
    std::lock_guard<std::mutex> lock(mutex_);
    imagesDone_ = done;
    // Patches measures its first delay and the seconds it shows from here, so the next image
    // starts from zero.
    imageStart_ = Elapsed();
    lastPatchLine_ = 0;
    const std::string counted =
        "varelo: [" + std::to_string(done) + "/" + std::to_string(total_) + "] " + line;
    if (!tty_) {
        std::fprintf(stderr, "%s\n", counted.c_str());
        return;
    }
    Clear();
    // On a terminal a success only moves the bar, while a failure keeps its own line above it.
    if (failed) {
        std::fprintf(stderr, "%s\n", counted.c_str());
    }
    std::fprintf(stderr, "%s", ProgressBar(done, total_, Elapsed() / 1000.0, barWidth_).c_str());
    shown_ = true;
}

void Progress::Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    Clear();
    shown_ = false;
}

}  // namespace varelo_tool
