// Memory debug on (and level D printed): every work buffer is traced, totals in KB, leaks listed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LogCapture.h"
#include "RecordingHost.h"
#include "image/IMMAllocator.h"
#include "image/WorkBuffer.h"
#include "util/DebugSwitches.h"
#include "util/MemoryTrace.h"

namespace {

using vtest::RecordingHost;

constexpr int kD = 3;
constexpr int kW = 5;
constexpr int kE = 6;

// Formats expected lines with the C library's own %p and %d. Text beyond 255 characters is cut,
// and arguments pass through varargs, so strings must be given as char pointers.
template <typename... Args>
std::string Fmt(const char* fmt, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof(buf), fmt, args...);
    return buf;
}

// The trace outlives a single test, so each one must start and end with no live buffers. The check
// in TearDown pins a leftover on the test that caused it.
class MemoryDebugTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The switches are not set here: the process has to be started with both on, or every test
        // stops in SetUp.
        ASSERT_TRUE(PLQ::GetDebugSwitches().memoryDebug) << "run with memorydebug.enable=1";
        ASSERT_TRUE(PLQ::GetDebugSwitches().debugLog) << "run with debuglog.enable=1";
        host().Reset();
        HostAllocatorDescriptor d = RecordingHost::Descriptor();
        ASSERT_TRUE(PLQ::GetAllocator(PLQ::MM_POOL)->RegisterAllocator(&d));
        ASSERT_EQ(PLQ::GetMemoryTrace().LiveBuffers(), 0u);
    }
    void TearDown() override { EXPECT_EQ(PLQ::GetMemoryTrace().LiveBuffers(), 0u); }
    static RecordingHost& host() { return RecordingHost::Get(); }
    // An address inside the host's arena, used to force what the next allocations return.
    static unsigned char* At(size_t offset) { return host().arena + offset; }
};

// Runs first: the largest block so far is the one of this test.
TEST_F(MemoryDebugTraceTest, TotalsAreKeptInKilobytes) {
    vtest::LogCapture cap;
    void* a = PLQ::__Malloc(3000, "a");
    void* b = PLQ::__Malloc(5000, "b");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // 3000 / 1024 is cut to 2. After b the total is 8000 bytes, printed as 7. Adding up the cut
    // values 2 and 4 would give 6, so the total is kept in bytes and divided only for the message.
    EXPECT_TRUE(cap.HasLine(
        "InsertMallocMemory",
        Fmt("malloc buffer(%p), size(3000), bufferName(a), totalMemSize(2 KB), maxBlkSize(3000)", a), kD))
        << cap.Dump();
    EXPECT_TRUE(cap.HasLine(
        "InsertMallocMemory",
        Fmt("malloc buffer(%p), size(5000), bufferName(b), totalMemSize(7 KB), maxBlkSize(5000)", b), kD))
        << cap.Dump();
    EXPECT_EQ(PLQ::GetMemoryTrace().TotalMemSize(), 8000u);
    PLQ::__Free(b, "b");
    EXPECT_TRUE(cap.HasLine("DeleteMallocMemory",
                            Fmt("free buffer(%p), size(5000), bufferName(b), totalMemSize(2 KB)", b), kD))
        << cap.Dump();
    void* c = PLQ::__Malloc(10, "c");
    // b is already freed, so this is the largest block ever seen and not the largest one alive.
    EXPECT_EQ(PLQ::GetMemoryTrace().MaxBlkSize(), 5000);
    PLQ::__Free(a, "a");
    PLQ::__Free(c, "c");
    EXPECT_EQ(PLQ::GetMemoryTrace().TotalMemSize(), 0u);
    EXPECT_EQ(host().frees, 3);
}

TEST_F(MemoryDebugTraceTest, LeaksAreListedInAddressOrderAndKept) {
    // Handed out from the highest address down.
    host().forced = {At(2048), At(1024), At(0)};
    void* p2048 = PLQ::__Malloc(30, "third");
    void* p1024 = PLQ::__Malloc(20, "second");
    void* p0 = PLQ::__Malloc(10, "first");
    // Starts after the allocations, whose own trace lines would otherwise be counted among the
    // three expected.
    vtest::LogCapture cap;
    PLQ::GetMemoryTrace().ShowMemLeak();
    auto lines = cap.Lines();
    ASSERT_EQ(lines.size(), 3u) << cap.Dump();
    // Ascending by address, the reverse of the order in which the buffers were allocated.
    const std::pair<void*, int> expected[] = {{p0, 10}, {p1024, 20}, {p2048, 30}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lines[i].priority, kW);
        EXPECT_TRUE(vtest::LogCapture::IsPrefixedLine(
            lines[i].text, "ShowMemLeak",
            Fmt("[MMLeak]buffer %p maybe Leak, size: %d", expected[i].first, expected[i].second)))
            << lines[i].text;
    }
    EXPECT_EQ(PLQ::GetMemoryTrace().LiveBuffers(), 3u);
    // Listing removes nothing, so the buffers still have to be freed for TearDown. The name "x"
    // matches none of them: the entry is found by its address.
    for (auto& e : expected) {
        PLQ::__Free(e.first, "x");
    }
}

TEST_F(MemoryDebugTraceTest, AnUnknownBufferIsNotReleased) {
    vtest::LogCapture cap;
    // The address lies in the arena but was never handed out. With tracing on, such a pointer is
    // reported and not passed to the host.
    PLQ::__Free(At(512), "stranger");
    EXPECT_TRUE(cap.HasLine("DeleteMallocMemory",
                            Fmt("free illegal buffer = %p not in memoryMap", static_cast<void*>(At(512))),
                            kE))
        << cap.Dump();
    EXPECT_EQ(host().frees, 0);
}

TEST_F(MemoryDebugTraceTest, AnAddressHandedOutTwiceIsGivenBack) {
    host().forced = {At(4096), At(4096)};
    void* first = PLQ::__Malloc(40, "first");
    ASSERT_EQ(first, At(4096));
    vtest::LogCapture cap;
    EXPECT_EQ(PLQ::__Malloc(50, "again"), nullptr);
    EXPECT_TRUE(cap.HasLine("InsertMallocMemory",
                            Fmt("buffer = %p, size = 50, bufferName = again had in memoryMap", first), kE))
        << cap.Dump();
    EXPECT_TRUE(cap.HasLine("__Malloc", "InsetMallocMemory failed! ret = RC_Error", kE)) << cap.Dump();
    // The refused second allocation goes back to the host, though its address equals that of the
    // buffer still held as first.
    EXPECT_EQ(host().frees, 1);
    EXPECT_EQ(host().lastFreed, first);
    EXPECT_EQ(host().lastReserveValue, 1);
    // The entry made for the first allocation survives the clash, so the free below still finds
    // it.
    EXPECT_EQ(PLQ::GetMemoryTrace().LiveBuffers(), 1u);
    PLQ::__Free(first, "first");
}

}  // namespace
