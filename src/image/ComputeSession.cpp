#include "image/ComputeSession.h"

#include <mutex>

namespace PLQ {

std::shared_ptr<DMR::ISession>& GetComputeSession() {
    static std::shared_ptr<DMR::ISession> session;
    static std::mutex mutex;
    // Always under the mutex: a check before taking it would read the pointer while another
    // thread may be storing it.
    std::lock_guard<std::mutex> lock(mutex);
    if (!session) {
        session = DMR::CreateSession();
    }
    return session;
}

}  // namespace PLQ
