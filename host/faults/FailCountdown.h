// "Fail the n-th call from now": a countdown that any number of threads take from, of which
// exactly the call that takes it from 1 to 0 fails.
#pragma once

#include <atomic>

namespace hostfaults {

class FailCountdown {
  public:
    // The n-th Take from now returns true; 0 or less cancels.
    void Arm(int n) { left_.store(n > 0 ? n : 0); }

    // True for the one call the countdown was armed for.
    bool Take() {
        int n = left_.load();
        while (n > 0) {
            if (left_.compare_exchange_weak(n, n - 1)) {
                return n == 1;
            }
        }
        return false;
    }

  private:
    std::atomic<int> left_{0};
};

}  // namespace hostfaults
