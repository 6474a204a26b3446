#include "AdapterThreads.h"

#include <sched.h>

#include <cstdlib>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <thread>

#include "AdapterLog.h"

namespace nnhost {

namespace {
// ThreadSanitizer cannot see the synchronisation inside OpenCV's (uninstrumented) TBB
// workers and reports races between them; one thread keeps OpenCV on the caller's thread.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif
// CPUs this process may run on (its affinity mask), which is what OpenCV's TBB workers get;
// hardware_concurrency() counts every CPU of the machine.
unsigned UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) {
            return static_cast<unsigned>(n);
        }
    }
    return std::thread::hardware_concurrency();
}
int& TheThreadCount() {
    static int count = 1;
    return count;
}
}  // namespace

int NetworkThreads() {
    ApplyProcessSettings();
    return TheThreadCount();
}

int DefaultThreadCount(unsigned hardwareThreads) {
    if (kThreadSanitizer) {
        return 1;
    }
    const int n = static_cast<int>(hardwareThreads);
    return n < 1 ? 1 : (n > 64 ? 64 : n);
}

void ApplyProcessSettings() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("OPENCV_LOG_LEVEL") == nullptr) {
            cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        }
        int threads = DefaultThreadCount(UsableCpus());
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
        TheThreadCount() = threads;
        NN_LOGI("the networks run on %d threads", threads);
    });
}

}  // namespace nnhost
