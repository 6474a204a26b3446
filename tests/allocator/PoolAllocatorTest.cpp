// The pool allocator against a recording host descriptor, memory debug off.
#include <gtest/gtest.h>

#include <functional>

#include "LogCapture.h"
#include "RecordingHost.h"
#include "image/OmbrelMMPoolAllocator.h"

namespace {

using PLQ::OmbrelMMPoolAllocator;
using vtest::RecordingHost;

// The pool owns no memory: it forwards allocations and releases to the functions of a registered
// descriptor, and answers most queries by asking GetIbuf for the host's handle and then calling
// that handle. The tests therefore check three things: what reached the host, what came back, and
// which warning was logged. Except where registration itself is under test, Register must run
// first. The host is one shared object, so its record is reset around each test.
constexpr int kW = 5;
constexpr int kE = 6;

// gtest builds a new fixture for each test, so every test starts with an unregistered pool whose
// counters are zero.
class PoolAllocatorTest : public ::testing::Test {
  protected:
    void SetUp() override { host().Reset(); }
    void TearDown() override { host().Reset(); }
    static RecordingHost& host() { return RecordingHost::Get(); }
    void Register() {
        // The descriptor is a local that dies when this helper returns; that works because the
        // pool keeps a copy.
        HostAllocatorDescriptor d = RecordingHost::Descriptor();
        ASSERT_TRUE(pool.RegisterAllocator(&d));
    }
    OmbrelMMPoolAllocator pool;
};

TEST_F(PoolAllocatorTest, NothingWorksBeforeRegistration) {
    vtest::LogCapture cap;
    int32_t reserve = 1;
    EXPECT_EQ(pool.Allocate(64, "early", &reserve), nullptr);
    // The address is one the host would know, so only the missing registration can keep the
    // release from being forwarded.
    pool.DeAllocate(host().arena, "early", &reserve);
    EXPECT_EQ(pool.GetIbuf(host().arena), nullptr);
    for (const char* fn : {"Allocate", "DeAllocate", "GetIbuf"}) {
        EXPECT_EQ(cap.CountLine(fn, "<OmbrelMMPoolAllocator> allocator is invalid!", kW), 1u)
            << fn << cap.Dump();
    }
    // Comes after the exact counts above, because a query looks up its handle through GetIbuf,
    // which can log a warning of its own.
    EXPECT_EQ(pool.GetSize(host().arena), 0u);
    // Neither counter can be negative, so a sum of zero means that neither function was reached.
    EXPECT_EQ(host().allocs + host().frees, 0);
    EXPECT_EQ(pool.BufCnt(), 0);
    EXPECT_EQ(pool.TotalSize(), 0u);
    EXPECT_TRUE(cap.HasLine("GetSize", "<OmbrelMMPoolAllocator> invalid ibuf", kW)) << cap.Dump();
}

TEST_F(PoolAllocatorTest, ADescriptorNeedsEntriesZeroTwoAndThree) {
    struct Case {
        const char* label;
        // Applied to a complete descriptor, so each case differs from it in a single entry.
        std::function<void(HostAllocatorDescriptor&)> edit;
        bool accepted;
    } cases[] = {
        {"complete", [](HostAllocatorDescriptor&) {}, true},
        {"entry 1 null", [](HostAllocatorDescriptor& d) { d.unused1 = nullptr; }, true},
        {"entry 0 null", [](HostAllocatorDescriptor& d) { d.Allocate = nullptr; }, false},
        {"entry 2 null", [](HostAllocatorDescriptor& d) { d.Free = nullptr; }, false},
        {"entry 3 null", [](HostAllocatorDescriptor& d) { d.GetIbuf = nullptr; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new pool per case, so that Registered() reflects this descriptor and not an earlier
        // accepted one.
        OmbrelMMPoolAllocator fresh;
        HostAllocatorDescriptor d = RecordingHost::Descriptor();
        // Descriptor() leaves this entry null. Filling it makes the "complete" case really
        // complete and gives the "entry 1 null" case something to clear.
        d.unused1 = &d;
        c.edit(d);
        vtest::LogCapture cap;
        EXPECT_EQ(fresh.RegisterAllocator(&d), c.accepted);
        EXPECT_EQ(fresh.Registered(), c.accepted);
        char line[96];
        std::snprintf(line, sizeof(line), "<OmbrelMMPoolAllocator> InValid Allocator: %p",
                      static_cast<void*>(&d));
        // A refused descriptor is logged once with its address; an accepted one leaves no such
        // line.
        EXPECT_EQ(cap.CountLine("RegisterAllocator", line, kE), c.accepted ? 0u : 1u) << cap.Dump();
    }
    vtest::LogCapture cap;
    EXPECT_FALSE(pool.RegisterAllocator(nullptr));
    // The same message as in the loop, with the null pointer written the way glibc prints it for
    // %p.
    EXPECT_TRUE(cap.HasLine("RegisterAllocator", "<OmbrelMMPoolAllocator> InValid Allocator: (nil)", kE));
}

TEST_F(PoolAllocatorTest, TheDescriptorIsCopiedAndASecondOneReplacesIt) {
    HostAllocatorDescriptor d = RecordingHost::Descriptor();
    ASSERT_TRUE(pool.RegisterAllocator(&d));
    d.Allocate = nullptr;  // the copy is what counts
    EXPECT_NE(pool.Allocate(16, "copy", nullptr), nullptr);

    HostAllocatorDescriptor other = RecordingHost::Descriptor();
    // A lambda without captures converts to the plain function pointer the descriptor needs. It
    // returns null and leaves the host's counters alone.
    other.Allocate = [](uint32_t, const char*, int32_t*) -> void* { return nullptr; };
    ASSERT_TRUE(pool.RegisterAllocator(&other));
    int before = host().allocs;
    EXPECT_EQ(pool.Allocate(16, "other", nullptr), nullptr);
    // An unchanged count shows that the request went to the second descriptor's function and no
    // longer to the first one's.
    EXPECT_EQ(host().allocs, before);
}

TEST_F(PoolAllocatorTest, AllocationForwardsItsArgumentsAndCounts) {
    Register();
    int32_t reserve = 0;
    void* p = pool.Allocate(100, "CallNetEngine", &reserve);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(host().lastSize, 100u);
    EXPECT_EQ(host().lastName, "CallNetEngine");
    // The caller's reserve pointer itself is passed on, not a copy of the value, so the host can
    // write through it.
    EXPECT_EQ(host().lastReserve, &reserve);
    void* q = pool.Allocate(50, "second", nullptr);
    EXPECT_EQ(host().lastReserve, nullptr);
    EXPECT_EQ(pool.BufCnt(), 2);
    // The total uses the requested sizes, 100 + 50, not the 128 + 64 bytes that the host's arena
    // takes for them.
    EXPECT_EQ(pool.TotalSize(), 150u);

    pool.DeAllocate(p, "CallNetEngine", &reserve);
    EXPECT_EQ(host().lastFreed, p);
    EXPECT_EQ(host().lastReserve, &reserve);
    pool.DeAllocate(nullptr, "null", nullptr);
    // The null release stops in the pool: the host still counts one release, and one buffer is
    // still out.
    EXPECT_EQ(host().frees, 1);
    EXPECT_EQ(pool.BufCnt(), 1);
    EXPECT_EQ(pool.TotalSize(), 150u);
    pool.DeAllocate(q, "second", nullptr);

    vtest::LogCapture cap;
    // Unlike the heap allocator, the pool logs a warning for a zero size.
    EXPECT_EQ(pool.Allocate(0, "zero", nullptr), nullptr);
    EXPECT_TRUE(cap.HasLine("Allocate", "<OmbrelMMPoolAllocator> allocator buffer size: 0 name: zero", kW));
    // Makes the host refuse one request. The pool must then report an error and leave both its
    // counters as they were.
    host().failNext = true;
    EXPECT_EQ(pool.Allocate(10, "fails", nullptr), nullptr);
    EXPECT_TRUE(cap.HasLine("Allocate", "<OmbrelMMPoolAllocator> allocate buffer Failed", kE)) << cap.Dump();
    EXPECT_EQ(pool.BufCnt(), 0);
    EXPECT_EQ(pool.TotalSize(), 150u);
}

// A buffer query through the host's handle: its answer for a known address and the neutral one.
struct PoolQuery {
    const char* name;
    std::function<uint64_t(OmbrelMMPoolAllocator&, void*)> call;
    // Expected for an address inside the arena; the neutral answer is 0 in every row, so it needs
    // no field.
    uint64_t known;
};

TEST_F(PoolAllocatorTest, QueriesAreAnsweredByTheHandleOrNeutrally) {
    Register();
    // Brings the different result types to one unsigned type so they can share the table.
    auto u = [](auto x) { return static_cast<uint64_t>(x); };
    const PoolQuery queries[] = {
        {"GetAddress",
         [&](OmbrelMMPoolAllocator& a, void* p) { return u(reinterpret_cast<uintptr_t>(a.GetAddress(p))); },
         u(reinterpret_cast<uintptr_t>(host().arena))},
        {"GetSize", [&](OmbrelMMPoolAllocator& a, void* p) { return u(a.GetSize(p)); }, RecordingHost::kSize},
        {"GetSharedFD", [&](OmbrelMMPoolAllocator& a, void* p) { return u(a.GetSharedFD(p)); },
         RecordingHost::kFd},
        {"GetPoolSize", [&](OmbrelMMPoolAllocator& a, void* p) { return u(a.GetPoolSize(p)); },
         RecordingHost::kPoolSize},
        {"GetBufId", [&](OmbrelMMPoolAllocator& a, void* p) { return u(a.GetBufId(p)); },
         RecordingHost::kBufId},
        {"InvalidCache", [&](OmbrelMMPoolAllocator& a, void* p) { return u(a.InvalidCache(p)); }, 1},
        {"FlushCache", [&](OmbrelMMPoolAllocator& a, void* p) { return u(a.FlushCache(p)); }, 1},
        {"GetDevIOVA", [&](OmbrelMMPoolAllocator& a, void* p) { return u(a.GetDevIOVA(p, 5)); },
         RecordingHost::kIovaBase + 5},
    };
    // A stack address lies outside the arena, so the host finds no handle for it.
    int unknown = 0;
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        vtest::LogCapture cap;
        // The address is 100 bytes into the arena, yet GetAddress must give the arena's start.
        // That tells an answer from the handle apart from an echo of the argument.
        EXPECT_EQ(q.call(pool, host().arena + 100), q.known);
        EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();
        EXPECT_EQ(q.call(pool, &unknown), 0u);
        EXPECT_EQ(cap.CountLine(q.name, "<OmbrelMMPoolAllocator> invalid ibuf", kW), 1u) << cap.Dump();
        cap.Clear();
        // Null is turned away inside GetIbuf with its own warning; the query then sees no handle
        // and adds a second one.
        EXPECT_EQ(q.call(pool, nullptr), 0u);
        EXPECT_TRUE(cap.HasLine("GetIbuf", "<OmbrelMMPoolAllocator> invalid address", kW)) << cap.Dump();
        EXPECT_TRUE(cap.HasLine(q.name, "<OmbrelMMPoolAllocator> invalid ibuf", kW)) << cap.Dump();
    }
    // The one-argument device address asks for device type 0.
    EXPECT_EQ(pool.GetDevIOVA(host().arena), RecordingHost::kIovaBase);
    // The loop last asked with device type 5, so a 0 here must come from the call just made.
    EXPECT_EQ(host().lastDevType, 0u);
    EXPECT_EQ(pool.GetIbuf(host().arena), &host().handle);
}

TEST_F(PoolAllocatorTest, BufferFdRegistrationOnlyChecksTheAddress) {
    Register();
    EXPECT_TRUE(pool.RegisterBufFd(host().arena, 64, 3));
    EXPECT_TRUE(pool.UnRegisterBufFd(host().arena, 64, 3));
    // Only null is refused. These calls do not reach the host's allocate or release functions, as
    // the last check shows.
    EXPECT_FALSE(pool.RegisterBufFd(nullptr, 64, 3));
    EXPECT_FALSE(pool.UnRegisterBufFd(nullptr, 64, 3));
    EXPECT_EQ(host().allocs + host().frees, 0);
}

}  // namespace
