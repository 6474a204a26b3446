// While the library runs an image's frames: a thread that reads the patches done from the
// trace every tenth of a second and hands them to the progress display.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "PatchCounter.h"
#include "Progress.h"

namespace varelo_tool {

class PatchWatch {
  public:
    // `perFrame` patches in each of `frames` frames of `image`.
    PatchWatch(PatchCounter& counter, Progress& progress, std::string image, int frames, int perFrame);
    ~PatchWatch();
    PatchWatch(const PatchWatch&) = delete;
    PatchWatch& operator=(const PatchWatch&) = delete;

  private:
    void Watch();

    PatchCounter& counter_;
    Progress& progress_;
    std::string image_;
    int frames_;
    int perFrame_;
    int64_t base_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace varelo_tool
