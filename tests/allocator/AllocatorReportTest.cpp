// Memory debug on (and level D printed): the allocators' debug lines and exit reports.
#include <gtest/gtest.h>

#include <cstdlib>

#include "LogCapture.h"
#include "RecordingHost.h"
#include "RpcmemLibrary.h"
#include "image/HeapMMAllocator.h"
#include "image/OmbrelMMPoolAllocator.h"
#include "image/QcomRPCMMAllocator.h"
#include "util/DebugSwitches.h"

namespace {

// Each test builds its allocator in an inner scope, with the LogCapture declared outside it, so
// the lines the destructor writes can still be read afterwards. Most of them clear the capture
// just before the scope ends, which leaves only the destructor's report to match. The heap and RPC
// tests hold their unreleased buffers in outer variables and hand them back themselves once the
// report has been checked.
constexpr int kD = 3;
constexpr int kW = 5;
constexpr int kE = 6;

class MemoryDebugReportTest : public ::testing::Test {
  protected:
    // The switches come from the environment of the run, so a wrong setup fails here; a fatal
    // failure in SetUp makes gtest skip the test body. The reset is needed because the recording
    // host is one object shared by the tests.
    void SetUp() override {
        ASSERT_TRUE(PLQ::GetDebugSwitches().memoryDebug) << "run with memorydebug.enable=1";
        ASSERT_TRUE(PLQ::GetDebugSwitches().debugLog) << "run with debuglog.enable=1";
        vtest::RecordingHost::Get().Reset();
    }
};

TEST_F(MemoryDebugReportTest, HeapReportsWhatIsLeftAtDestruction) {
    // Declared outside the scope because these two buffers outlive the allocator that made them.
    void* kept[2] = {};
    vtest::LogCapture cap;
    {
        PLQ::HeapMMAllocator heap;
        int32_t reserve = 0;
        // The name has 14 characters, but the log line carries only the first 10.
        void* a = heap.Allocate(100, "abcdefghijklmn", &reserve);
        kept[0] = heap.Allocate(200, "work", &reserve);
        kept[1] = heap.Allocate(300, "c", &reserve);
        heap.DeAllocate(a, "abcdefghijklmn", &reserve);
        EXPECT_TRUE(cap.HasLine("Allocate", "<HeapMMAllocator> buffer size: 100, name: abcdefghij", kD));
        // Short names are padded on the left to 10 characters: "work" gets six spaces after the
        // usual separator.
        EXPECT_TRUE(cap.HasLine("Allocate", "<HeapMMAllocator> buffer size: 200, name:       work", kD));
        char line[96];
        std::snprintf(line, sizeof(line), "<HeapMMAllocator> deallocate buffer: %p, name abcdefghij", a);
        EXPECT_TRUE(cap.HasLine("DeAllocate", line, kD)) << cap.Dump();
        int local = 0;
        // The heap has no file descriptor to share, so a valid address gives -1, and with memory
        // debug on a warning as well.
        EXPECT_EQ(heap.GetSharedFD(&local), -1);
        EXPECT_TRUE(cap.HasLine("GetSharedFD", "<HeapMMAllocator> Invalid Calling GetSharedFD", kW))
            << cap.Dump();
        // Drops the lines of the calls above, so the checks below can only be met by the
        // destructor.
        cap.Clear();
    }
    // Three allocations give bufIdx 3, and 100 + 200 + 300 gives 600. Releasing the first buffer
    // lowers only the count left, 3 - 1 = 2, not the total.
    EXPECT_TRUE(cap.HasLine(
        "~HeapMMAllocator",
        "<HeapMMAllocator> Buffer Allocate Info: : bufIdx[3], totalSize: 600, left 2 to deallocate", kD))
        << cap.Dump();
    EXPECT_TRUE(
        cap.HasLine("~HeapMMAllocator",
                    "<HeapMMAllocator> Fatal Error: bufCnt[2] is NOT zero, means exist memory leak!!!", kE))
        << cap.Dump();
    // The destructor only reports leftovers and does not release them; heap buffers can be given
    // to std::free.
    std::free(kept[0]);
    std::free(kept[1]);
}

TEST_F(MemoryDebugReportTest, HeapWithNothingLeftReportsNoError) {
    vtest::LogCapture cap;
    {
        PLQ::HeapMMAllocator heap;
        // A null reserve pointer is accepted by both calls, and each logs it once.
        heap.DeAllocate(heap.Allocate(10, "x", nullptr), "x", nullptr);
        EXPECT_EQ(cap.CountLine("Allocate", "<HeapMMAllocator> reserve = (nil)", kD), 1u) << cap.Dump();
        EXPECT_EQ(cap.CountLine("DeAllocate", "<HeapMMAllocator> reserve = (nil)", kD), 1u) << cap.Dump();
    }
    // The capture was not cleared here, so the error count below covers the allocator's whole
    // life.
    EXPECT_TRUE(cap.Has("left 0 to deallocate", kD)) << cap.Dump();
    EXPECT_EQ(cap.Count("", kE), 0u) << cap.Dump();
}

TEST_F(MemoryDebugReportTest, PoolReportsWhatIsLeftAtDestruction) {
    vtest::LogCapture cap;
    {
        PLQ::OmbrelMMPoolAllocator pool;
        HostAllocatorDescriptor d = vtest::RecordingHost::Descriptor();
        ASSERT_TRUE(pool.RegisterAllocator(&d));
        char line[128];
        std::snprintf(line, sizeof(line), "Register Allocator %p success!", static_cast<void*>(&d));
        EXPECT_TRUE(cap.HasLine("RegisterAllocator", line, kD)) << cap.Dump();
        void* a = pool.Allocate(100, "first", nullptr);
        // The second buffer is left over on purpose and its address is not kept: it lies in the
        // host's static arena, which the next Reset reclaims.
        EXPECT_NE(pool.Allocate(200, "second", nullptr), nullptr);
        EXPECT_TRUE(
            cap.HasLine("Allocate", "<OmbrelMMPoolAllocator> buffer size: 200, name:     second", kD));
        pool.DeAllocate(a, "first", nullptr);
        std::snprintf(line, sizeof(line), "<OmbrelMMPoolAllocator> deallocate buffer: %p, name      first",
                      a);
        EXPECT_TRUE(cap.HasLine("DeAllocate", line, kD)) << cap.Dump();
        cap.Clear();
    }
    // 100 + 200 = 300 stays the total after the release, while the count left is 2 - 1 = 1.
    EXPECT_TRUE(
        cap.HasLine("~OmbrelMMPoolAllocator",
                    "<OmbrelMMPoolAllocator> Buffer Allocate Info: totalSize: 300, left 1 to deallocate", kD))
        << cap.Dump();
    EXPECT_TRUE(cap.HasLine("~OmbrelMMPoolAllocator",
                            "Fatal Error: bufCnt[1] is NOT zero, means exist some memory leak!!!", kE))
        << cap.Dump();
}

TEST_F(MemoryDebugReportTest, RpcClosesTheSessionThenReports) {
    // Declared before the allocator's scope, so its record and its Free can still be used after
    // the destructor has run.
    vtest::RpcmemLibrary lib;
    void* kept = nullptr;
    vtest::LogCapture cap;
    {
        PLQ::QcomRPCMMAllocator rpc;
        // This allocator registers with a C string rather than a descriptor; the cast is needed
        // because the parameter is not const.
        ASSERT_TRUE(rpc.RegisterAllocator(const_cast<char*>(RPCMEM_TEST_LIB)));
        void* a = rpc.Allocate(100, "rpc", nullptr);
        kept = rpc.Allocate(50, "rpc", nullptr);
        EXPECT_TRUE(cap.HasLine("Allocate", "<QcomRPCMMAllocator> buffer size: 100, name:        rpc", kD));
        rpc.DeAllocate(a, "rpc", nullptr);
        EXPECT_TRUE(cap.HasLine("DeAllocate", "<QcomRPCMMAllocator> reserver = (nil)", kD)) << cap.Dump();
        int local = 0;
        rpc.GetAddress(&local);
        EXPECT_TRUE(cap.HasLine("GetAddress", "<QcomRPCMMAllocator> Invalid Calling GetAddress", kW))
            << cap.Dump();
        cap.Clear();
    }
    // The lines are compared by position, not searched for, because their order is under test:
    // session closed, totals, then the error. The size assertion keeps the three index accesses in
    // range.
    auto lines = cap.Lines();
    ASSERT_GE(lines.size(), 3u) << cap.Dump();
    EXPECT_TRUE(vtest::LogCapture::IsPrefixedLine(lines[0].text, "~QcomRPCMMAllocator", "RpcmemDeinitFn()"))
        << cap.Dump();
    // Two allocations give bufIdx 2 and 100 + 50 = 150; one was released, so one is left.
    EXPECT_TRUE(vtest::LogCapture::IsPrefixedLine(
        lines[1].text, "~QcomRPCMMAllocator",
        "<QcomRPCMMAllocator> Buffer Allocate Info: : bufIdx[2], totalSize: 150, left 1 to deallocate"))
        << cap.Dump();
    EXPECT_TRUE(vtest::LogCapture::IsPrefixedLine(
        lines[2].text, "~QcomRPCMMAllocator",
        "<QcomRPCMMAllocator> Fatal Error: bufCnt[1] is NOT zero, means exist memory leak!!!"))
        << cap.Dump();
    EXPECT_EQ(lib.Record().deinitCalls, 1);
    // The leftover buffer goes back through the library, not through std::free as in the heap
    // test.
    lib.Free(kept);
}

}  // namespace
