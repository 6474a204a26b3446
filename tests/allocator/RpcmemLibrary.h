// Reaches the call record of the test rpcmem library, loaded by path like the library does.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "RpcmemTest.h"

namespace vtest {

class RpcmemLibrary {
  public:
    RpcmemLibrary() : handle_(dlopen(RPCMEM_TEST_LIB, RTLD_NOW)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
        if (handle_ != nullptr) {
            get_ = reinterpret_cast<RpcmemTestGetRecordFn>(dlsym(handle_, "RpcmemTestGetRecord"));
            reset_ = reinterpret_cast<RpcmemTestResetFn>(dlsym(handle_, "RpcmemTestReset"));
            free_ = reinterpret_cast<void (*)(void*)>(dlsym(handle_, "rpcmem_free"));
        }
        EXPECT_TRUE(get_ != nullptr && reset_ != nullptr && free_ != nullptr);
        if (reset_ != nullptr) {
            reset_();
        }
    }
    ~RpcmemLibrary() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    RpcmemLibrary(const RpcmemLibrary&) = delete;
    RpcmemLibrary& operator=(const RpcmemLibrary&) = delete;

    RpcmemTestRecord Record() const {
        RpcmemTestRecord r{};
        if (get_ != nullptr) {
            get_(&r);
        }
        return r;
    }
    // Gives back a buffer that a test left allocated on purpose.
    void Free(void* p) const {
        if (free_ != nullptr) {
            free_(p);
        }
    }

  private:
    void* handle_;
    RpcmemTestGetRecordFn get_ = nullptr;
    RpcmemTestResetFn reset_ = nullptr;
    void (*free_)(void*) = nullptr;
};

}  // namespace vtest
