// The registry and the heap allocator, memory debug off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "LogCapture.h"
#include "image/HeapMMAllocator.h"
#include "image/OmbrelMMPoolAllocator.h"
#include "image/QcomRPCMMAllocator.h"

namespace {

using PLQ::GetAllocator;
using PLQ::HeapMMAllocator;

// These tests check that the registry hands out one shared object per kind, and that the heap
// allocator keeps its counters and answers buffer queries it has no real data for. The later tests
// build their own HeapMMAllocator instead of taking the registry's, so their counters start at
// zero and no state passes between them. The queries run from a table: each is called with a null
// address and then with a valid one, and both the result and the log are compared.
TEST(AllocatorRegistryTest, OneObjectPerKindForTheLifeOfTheProcess) {
    PLQ::IMMAllocator* heap = GetAllocator(PLQ::MM_HEAP);
    EXPECT_NE(dynamic_cast<HeapMMAllocator*>(heap), nullptr);
    // Unknown kinds, whether negative or just past the last one, fall back to the same heap object
    // instead of null, so a caller gets a usable allocator for them too.
    for (int32_t kind : {7, -1, 3, INT32_MIN}) {
        EXPECT_EQ(GetAllocator(kind), heap) << kind;
    }
    EXPECT_NE(dynamic_cast<PLQ::OmbrelMMPoolAllocator*>(GetAllocator(PLQ::MM_POOL)), nullptr);
    EXPECT_NE(dynamic_cast<PLQ::QcomRPCMMAllocator*>(GetAllocator(PLQ::MM_RPC)), nullptr);
    // Fixes the numeric values of the kinds: renumbering the constants would break this for
    // callers that pass plain numbers.
    EXPECT_EQ(GetAllocator(1), GetAllocator(PLQ::MM_POOL));
    EXPECT_EQ(GetAllocator(2), GetAllocator(PLQ::MM_RPC));
}

TEST(HeapAllocatorTest, CountsAllocationsAndGivesBuffersBack) {
    HeapMMAllocator heap;
    vtest::LogCapture cap;
    int32_t reserve = 0;
    // A zero size is refused quietly: null comes back, the allocation count does not move and
    // nothing is logged.
    EXPECT_EQ(heap.Allocate(0, "zero", &reserve), nullptr);
    EXPECT_EQ(heap.BufIdx(), 0u);
    EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();

    void* a = heap.Allocate(100, "a", &reserve);
    void* b = heap.Allocate(200, "b", &reserve);
    void* c = heap.Allocate(300, "c", nullptr);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    // Writes all 300 bytes, so a buffer shorter than requested would show up under a memory
    // checker.
    std::memset(c, 0xAB, 300);
    heap.DeAllocate(b, "b", &reserve);
    // Releasing null must not lower the count: three allocations less one real release leave 2.
    heap.DeAllocate(nullptr, "null", &reserve);
    EXPECT_EQ(heap.BufIdx(), 3u);
    EXPECT_EQ(heap.BufCnt(), 2);
    // The total adds up every size ever requested, 100 + 200 + 300, and is not reduced by the
    // release of b.
    EXPECT_EQ(heap.TotalSize(), 600u);
    // The buffer id is the count of allocations, whatever the address.
    int local = 0;
    EXPECT_EQ(heap.GetBufId(&local), 3u);
    heap.DeAllocate(a, "a", &reserve);
    heap.DeAllocate(c, "c", &reserve);
    EXPECT_EQ(heap.BufCnt(), 0);
}

// One buffer query: its result for a null address (with its error line) and for any other.
struct HeapQuery {
    // Also the function name expected at the head of the log line, so it must match the method's
    // spelling.
    const char* name;
    std::function<int64_t(HeapMMAllocator&, void*)> call;
    int64_t nullResult;
    // The other expected results are 0, 1 and -1, so -2 cannot be mistaken for one of them.
    int64_t addrResult;  // -2: the argument itself
    const char* nullLine;
};

TEST(HeapAllocatorTest, BufferQueriesGiveNeutralAnswers) {
    // Widens bools, integers and addresses to one signed type so that a single table can hold
    // them; -1 keeps its sign. The table's lambdas that use it hold it by reference, so it must
    // live as long as they do.
    auto v = [](auto x) { return static_cast<int64_t>(x); };
    const HeapQuery queries[] = {
        {"GetIbuf", [&](HeapMMAllocator& h, void* p) { return v(h.GetIbuf(p) != nullptr); }, 0, 0,
         "<HeapMMAllocator> addr = (nil)"},
        {"GetAddress",
         [&](HeapMMAllocator& h, void* p) { return v(reinterpret_cast<intptr_t>(h.GetAddress(p))); }, 0, -2,
         "<HeapMMAllocator> addr = (nil)"},
        {"GetDevIOVA", [&](HeapMMAllocator& h, void* p) { return v(h.GetDevIOVA(p, 3)); }, 0, 0,
         "<HeapMMAllocator> addr = (nil), devType = 3"},
        {"GetSize", [&](HeapMMAllocator& h, void* p) { return v(h.GetSize(p)); }, 0, 0,
         "<HeapMMAllocator> addr = (nil)"},
        {"GetSharedFD", [&](HeapMMAllocator& h, void* p) { return v(h.GetSharedFD(p)); }, 0, -1,
         "<HeapMMAllocator> addr = (nil)"},
        {"InvalidCache", [&](HeapMMAllocator& h, void* p) { return v(h.InvalidCache(p)); }, 0, 1,
         "<HeapMMAllocator> addr = (nil)"},
        {"FlushCache", [&](HeapMMAllocator& h, void* p) { return v(h.FlushCache(p)); }, 0, 1,
         "<HeapMMAllocator> addr = (nil)"},
        {"GetPoolSize", [&](HeapMMAllocator& h, void* p) { return v(h.GetPoolSize(p)); }, 0, 0,
         "<HeapMMAllocator> addr = (nil)"},
        {"GetBufId", [&](HeapMMAllocator& h, void* p) { return v(h.GetBufId(p)); }, 0, 0,
         "<HeapMMAllocator> addr = (nil)"},
        {"RegisterBufFd", [&](HeapMMAllocator& h, void* p) { return v(h.RegisterBufFd(p, 64, 5)); }, 0, 1,
         "<HeapMMAllocator> addr = (nil), size = 64, fd = 5"},
        {"UnRegisterBufFd", [&](HeapMMAllocator& h, void* p) { return v(h.UnRegisterBufFd(p, 64, 5)); }, 0, 1,
         "<HeapMMAllocator> addr = (nil), size = 64, fd = 5"},
    };
    // Nothing is allocated from this object, which is why GetBufId is expected to answer 0 in the
    // table.
    HeapMMAllocator heap;
    int local = 0;
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        vtest::LogCapture cap;
        EXPECT_EQ(q.call(heap, nullptr), q.nullResult);
        // Exactly one error line per null call; the extra arguments, such as devType 3 or size 64
        // and fd 5, must appear in it.
        EXPECT_EQ(cap.CountLine(q.name, q.nullLine, 6), 1u) << cap.Dump();
        cap.Clear();
        // For GetAddress the marker is replaced by the address of local, since the heap hands the
        // argument back unchanged. Other rows use their value as it stands.
        int64_t expected =
            q.addrResult == -2 ? static_cast<int64_t>(reinterpret_cast<intptr_t>(&local)) : q.addrResult;
        EXPECT_EQ(q.call(heap, &local), expected);
        // The "Invalid Calling" warnings are for memory debug only.
        EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();
    }
    vtest::LogCapture cap;
    EXPECT_EQ(heap.GetDevIOVA(&local), 0u);
    // The heap needs no host allocator, so even null is accepted; it is only noted in the log, at
    // a lower level than the query errors.
    EXPECT_TRUE(heap.RegisterAllocator(nullptr));
    EXPECT_TRUE(cap.HasLine("RegisterAllocator", "<HeapMMAllocator> allocator = (nil)", 4)) << cap.Dump();
}

}  // namespace
