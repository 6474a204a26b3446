#include "AdapterThreads.h"

#include <cstdlib>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <thread>

#include "AdapterLog.h"

namespace nnhost {

int DefaultThreadCount(unsigned hardwareThreads) {
    int n = static_cast<int>(hardwareThreads / 2);
    return n < 1 ? 1 : (n > 4 ? 4 : n);
}

void ApplyProcessSettings() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) {
            cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        }
        int threads = DefaultThreadCount(std::thread::hardware_concurrency());
        if (const char* text = std::getenv("VARELO_NN_THREADS")) {
            char* end = nullptr;
            long v = std::strtol(text, &end, 10);
            if (*text != '\0' && *end == '\0' && v >= 1 && v <= 64) {
                threads = static_cast<int>(v);
            } else {
                NN_LOGW("VARELO_NN_THREADS=\"%s\" is not 1..64; using %d threads", text, threads);
            }
        }
        cv::setNumThreads(threads);
        NN_LOGI("OpenCV DNN runs on %d threads", threads);
    });
}

}  // namespace nnhost
