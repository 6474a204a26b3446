/*
 * Polls the patch counter from a thread that lives as long as the object; the destructor wakes it
 * and joins it.
 */
#include "PatchWatch.h"

#include <algorithm>
#include <chrono>

namespace varelo_tool {

// The thread comes last because Watch uses the other members at once; base_ leaves out patches of
// earlier images.
PatchWatch::PatchWatch(PatchCounter& counter, Progress& progress, std::string image, int frames, int perFrame)
    : counter_(counter),
      progress_(progress),
      image_(std::move(image)),
      frames_(frames),
      perFrame_(std::max(perFrame, 1)),
      base_(counter.Count()),
      thread_([this] { Watch(); }) {}

PatchWatch::~PatchWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PatchWatch::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
        const int64_t done = counter_.Count() - base_;
        // With 20 patches per frame and 3 frames, 45 done shows frame 3, patch 5; the caps keep 60
        // at frame 3, patch 20.
        const int frame = static_cast<int>(std::min<int64_t>(done / perFrame_, frames_ - 1));
        const int inFrame = static_cast<int>(std::min<int64_t>(done - int64_t{frame} * perFrame_, perFrame_));
        progress_.Patches(image_, frame + 1, frames_, inFrame, perFrame_);
    }
}

}  // namespace varelo_tool
