// Work-buffer allocation with memory debug off: the allocators are called and nothing traced.
#include <gtest/gtest.h>

#include <cstdint>

#include "LogCapture.h"
#include "RecordingHost.h"
#include "RpcmemLibrary.h"
#include "image/IMMAllocator.h"
#include "image/WorkBuffer.h"
#include "util/MemoryTrace.h"

namespace {

using vtest::RecordingHost;

constexpr int kE = 6;

class MemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host is reached through a static getter and shared by the tests, so counts and a
        // pending failure would otherwise carry over from the test before.
        host().Reset();
        HostAllocatorDescriptor d = RecordingHost::Descriptor();
        ASSERT_TRUE(PLQ::GetAllocator(PLQ::MM_POOL)->RegisterAllocator(&d));
    }
    static RecordingHost& host() { return RecordingHost::Get(); }
};

TEST_F(MemoryTest, MallocAndFreeGoThroughThePoolWithReserveOne) {
    vtest::LogCapture cap;
    void* p = PLQ::__Malloc(100, "x");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(host().allocs, 1);
    EXPECT_EQ(host().lastSize, 100u);
    EXPECT_EQ(host().lastName, "x");
    EXPECT_EQ(host().lastReserveValue, 1);
    // Kept to compare the address as well as the value: the free must pass the same reserve
    // pointer as the allocation.
    int32_t* mallocReserve = host().lastReserve;
    PLQ::__Free(p, "x");
    EXPECT_EQ(host().frees, 1);
    EXPECT_EQ(host().lastFreed, p);
    EXPECT_EQ(host().lastReserve, mallocReserve);
    EXPECT_EQ(host().lastReserveValue, 1);
    EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();
    EXPECT_EQ(PLQ::GetMemoryTrace().LiveBuffers(), 0u);
}

TEST_F(MemoryTest, IllegalSizesAndNullPointersCallNothing) {
    vtest::LogCapture cap;
    // Sizes are signed here. Taken as unsigned 32 bits, -5 would be 4294967291, so it has to be
    // refused before the host sees it.
    for (int32_t size : {0, -5, INT32_MIN}) {
        EXPECT_EQ(PLQ::__Malloc(size, "bad"), nullptr) << size;
        EXPECT_EQ(PLQ::__RPCMalloc(size, "bad"), nullptr) << size;
    }
    EXPECT_EQ(cap.CountLine("__Malloc", "size is illegal", kE), 3u) << cap.Dump();
    EXPECT_EQ(cap.CountLine("__RPCMalloc", "size is illegal", kE), 3u) << cap.Dump();
    // Freeing null does no harm but is logged as an error, unlike the silent free of the C
    // library.
    PLQ::__Free(nullptr, "null");
    PLQ::__RPCFree(nullptr, "null");
    EXPECT_TRUE(cap.HasLine("__Free", "free nullptr!", kE)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("__RPCFree", "free nullptr!", kE)) << cap.Dump();
    EXPECT_EQ(host().allocs + host().frees, 0);
}

TEST_F(MemoryTest, AFailedAllocationIsReported) {
    host().failNext = true;
    vtest::LogCapture cap;
    // 64 is a legal size, so the null comes from the host's refusal and the message differs from
    // the one for bad sizes.
    EXPECT_EQ(PLQ::__Malloc(64, "fails"), nullptr);
    EXPECT_TRUE(cap.HasLine("__Malloc", "malloc failed!", kE)) << cap.Dump();
}

TEST_F(MemoryTest, MakeUniquePtrOwnsItsBuffer) {
    {
        auto none = PLQ::MakeUniquePtr<uint8_t>(0, "CallNetEngine");
        EXPECT_EQ(none.get(), nullptr);
        // The deleter is empty for size 0. That is fine because unique_ptr does not call its
        // deleter on a null pointer.
        EXPECT_FALSE(static_cast<bool>(none.get_deleter()));
    }
    EXPECT_EQ(host().allocs + host().frees, 0);
    // Declared outside the block because buf is gone by the time the freed address is compared.
    void* held = nullptr;
    {
        auto buf = PLQ::MakeUniquePtr<uint8_t>(64, "CallNetEngine");
        ASSERT_NE(buf.get(), nullptr);
        held = buf.get();
        buf[63] = 7;
        EXPECT_EQ(host().lastSize, 64u);
        EXPECT_EQ(host().frees, 0);
    }
    EXPECT_EQ(host().frees, 1);
    EXPECT_EQ(host().lastFreed, held);
    EXPECT_EQ(host().lastName, "CallNetEngine");
}

TEST_F(MemoryTest, MakeUniquePtrRefusesSizesBeyondInt32) {
    vtest::LogCapture cap;
    // 2^32 + 64 must not become a 64-byte buffer.
    auto buf = PLQ::MakeUniquePtr<uint8_t>((size_t{1} << 32) + 64, "huge");
    EXPECT_EQ(buf.get(), nullptr);
    EXPECT_EQ(host().allocs, 0);
    // The refusal is logged by __Malloc itself, so an oversized request must arrive there as an
    // illegal size, not as its low 32 bits.
    EXPECT_TRUE(cap.HasLine("__Malloc", "size is illegal", kE)) << cap.Dump();
}

TEST_F(MemoryTest, RpcBuffersComeFromRpcmemWithDefaultFlags) {
    vtest::RpcmemLibrary lib;
    // The RPC allocator is registered with a library path where the pool takes a descriptor; the
    // cast is needed because the parameter is not const.
    ASSERT_TRUE(PLQ::GetAllocator(PLQ::MM_RPC)->RegisterAllocator(const_cast<char*>(RPCMEM_TEST_LIB)));
    void* p = PLQ::__RPCMalloc(256, "rpc");
    ASSERT_NE(p, nullptr);
    RpcmemTestRecord r = lib.Record();
    EXPECT_EQ(r.allocCalls, 1);
    EXPECT_EQ(r.lastFlags, 1u);
    EXPECT_EQ(r.lastSize, 256);
    PLQ::__RPCFree(p, "rpc");
    // A new record is fetched because r was taken before the free.
    EXPECT_EQ(lib.Record().lastFreed, p);
    EXPECT_EQ(host().allocs + host().frees, 0);
}

}  // namespace
