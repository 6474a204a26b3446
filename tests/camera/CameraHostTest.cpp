// The reference camera host: memfd pools, 4096-aligned buffers, handles, and thread safety.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "CameraHost.h"
#include "image/OmbrelMMPoolAllocator.h"

namespace {

// Exercises the camera host's buffer functions: allocation out of shared pools, lookup from an
// address to its handle, frees, release of empty pools and allocation failure on demand, and then
// the same buffers seen through the library's pool allocator. The host's state is shared by the
// whole process, so the fixture begins each test with no live buffers and no pools, and each test
// has to free what it allocates. Tests whose expected offsets or pool counts depend on the pool
// size set it before their first allocation.
constexpr uint32_t kAlign = CAMERA_HOST_BUFFER_ALIGN;

class CameraHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CameraHostLiveBuffers(), 0);
        // Freeing the last buffer of a pool leaves the pool in place, so pools emptied by an
        // earlier test have to be released here. A buffer still live would keep its pool, which is
        // why the live count is asserted first.
        CameraHostReleaseEmptyPools();
        ASSERT_EQ(CameraHostPools(), 0);
        CameraHostFailNthAllocation(0);
    }
    void TearDown() override {
        EXPECT_EQ(CameraHostLiveBuffers(), 0);
        // The pool size outlives a test. Without this reset a small pool chosen by one test would
        // shape the allocations of the next.
        CameraHostSetPoolSize(0);
    }
    static HostBufferHandle* H(void* p) { return CameraHostGetIbuf(p); }
};

TEST_F(CameraHostTest, BuffersShareAPoolAtAlignedOffsets) {
    // The buffers take 8192 and 4096 bytes once rounded to the alignment, so both fit in one 64
    // KiB pool and must share its descriptor and id.
    CameraHostSetPoolSize(64 * 1024);
    auto* a = static_cast<uint8_t*>(CameraHostAllocBuffer(5000, "a"));
    auto* b = static_cast<uint8_t*>(CameraHostAllocBuffer(100, "b"));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    HostBufferHandle* ha = H(a);
    HostBufferHandle* hb = H(b);
    ASSERT_TRUE(ha != nullptr && hb != nullptr);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(ha->GetAddress(ha), a);
    EXPECT_EQ(ha->GetSize(ha), 5000u);
    EXPECT_EQ(hb->GetSize(hb), 100u);
    EXPECT_EQ(ha->GetOffset(ha) % kAlign, 0u);
    EXPECT_EQ(hb->GetOffset(hb) % kAlign, 0u);
    EXPECT_NE(ha->GetOffset(ha), hb->GetOffset(hb));
    EXPECT_EQ(ha->GetSharedFD(ha), hb->GetSharedFD(hb));
    EXPECT_EQ(ha->GetBufId(ha), hb->GetBufId(hb));
    EXPECT_EQ(ha->GetPoolSize(ha), 64 * 1024);
    EXPECT_TRUE(ha->InvalidCache(ha));
    EXPECT_TRUE(ha->FlushCache(ha));
    EXPECT_NE(ha->GetDevIOVA(ha, 0), hb->GetDevIOVA(hb, 0));

    // The fd is the pool: its size, and its contents at the buffer's offset.
    int fd = ha->GetSharedFD(ha);
    // Descriptor 0 would fail here too, although the system counts it as valid.
    ASSERT_GT(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, ha->GetPoolSize(ha));
    // Taking the offset off a buffer's address gives the start of the pool's mapping, which must
    // be the same for both buffers.
    uint8_t* base = a - ha->GetOffset(ha);
    EXPECT_EQ(b - hb->GetOffset(hb), base);
    std::memset(a, 0x5A, 5000);
    std::memset(b, 0xC3, 100);
    // A second shared mapping of the same descriptor sees what was written through the first, so
    // matching bytes prove that the descriptor really backs the buffers.
    void* view = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);
    auto* v = static_cast<uint8_t*>(view);
    EXPECT_EQ(std::memcmp(v + ha->GetOffset(ha), a, 5000), 0);
    EXPECT_EQ(std::memcmp(v + hb->GetOffset(hb), b, 100), 0);
    munmap(view, static_cast<size_t>(st.st_size));

    // Any byte inside a buffer finds its handle; the alignment gap after it belongs to none.
    EXPECT_EQ(H(a + 4999), ha);
    EXPECT_EQ(H(b + 99), hb);
    // `a` ends at byte 5000 and the next aligned offset is 8192, so the bytes between must not be
    // credited to `a`.
    EXPECT_EQ(H(a + 5000), nullptr);
    EXPECT_EQ(H(b + 100), nullptr);
    int local = 0;
    EXPECT_EQ(H(&local), nullptr);
    EXPECT_EQ(H(nullptr), nullptr);

    CameraHostFreeBuffer(a);
    EXPECT_EQ(H(a), nullptr);
    EXPECT_EQ(CameraHostLiveBuffers(), 1);
    CameraHostFreeBuffer(b);
}

TEST_F(CameraHostTest, AFullPoolOpensANewOne) {
    // Two 8192-byte buffers fill a pool exactly. The single byte of `c` therefore opens a second
    // pool at offset 0, and `big` needs a third.
    CameraHostSetPoolSize(16 * 1024);
    void* a = CameraHostAllocBuffer(8192, "a");
    void* b = CameraHostAllocBuffer(8192, "b");
    void* c = CameraHostAllocBuffer(1, "c");
    void* big = CameraHostAllocBuffer(40000, "big");
    ASSERT_TRUE(a && b && c && big);
    EXPECT_EQ(CameraHostPools(), 3);
    EXPECT_EQ(H(a)->GetBufId(H(a)), H(b)->GetBufId(H(b)));
    EXPECT_NE(H(a)->GetBufId(H(a)), H(c)->GetBufId(H(c)));
    EXPECT_NE(H(a)->GetSharedFD(H(a)), H(c)->GetSharedFD(H(c)));
    EXPECT_EQ(H(c)->GetOffset(H(c)), 0u);
    // A buffer larger than the pool size gets a pool of its own, rounded to the alignment.
    EXPECT_EQ(H(big)->GetPoolSize(H(big)), 40960);
    for (void* p : {a, b, c, big}) {
        CameraHostFreeBuffer(p);
    }
}

TEST_F(CameraHostTest, FreedSpaceIsReusedAndMerged) {
    CameraHostSetPoolSize(16 * 1024);
    void* a = CameraHostAllocBuffer(4096, "a");
    void* b = CameraHostAllocBuffer(4096, "b");
    CameraHostFreeBuffer(a);
    void* c = CameraHostAllocBuffer(100, "c");
    // `c` needs one 4096-byte slot and must get the hole left by `a`, not the untouched space
    // behind `b`.
    EXPECT_EQ(c, a);
    // `b` covers bytes 4096 to 8191 and joins the free tail behind it; `c` then joins from the
    // front. If either merge were missed, the 16 KiB request below would open a second pool.
    CameraHostFreeBuffer(b);
    CameraHostFreeBuffer(c);
    // The whole pool is one free extent again.
    void* whole = CameraHostAllocBuffer(16 * 1024, "whole");
    EXPECT_EQ(whole, a);
    EXPECT_EQ(CameraHostPools(), 1);
    CameraHostFreeBuffer(whole);
}

TEST_F(CameraHostTest, FailuresOnRequestAndBadFrees) {
    // The count starts at the next allocation and the request is used up once it fires: the first
    // call succeeds, the second fails and the third succeeds again.
    CameraHostFailNthAllocation(2);
    void* first = CameraHostAllocBuffer(64, "first");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(CameraHostAllocBuffer(64, "second"), nullptr);
    void* third = CameraHostAllocBuffer(64, "third");
    EXPECT_NE(third, nullptr);
    CameraHostFailNthAllocation(1);
    // Zero cancels the pending request, so `fourth` succeeds where it would have failed.
    CameraHostFailNthAllocation(0);
    void* fourth = CameraHostAllocBuffer(64, "fourth");
    EXPECT_NE(fourth, nullptr);
    EXPECT_EQ(CameraHostAllocBuffer(0, "zero"), nullptr);

    int before = CameraHostUnknownFrees();
    CameraHostFreeBuffer(nullptr);
    CameraHostFreeBuffer(static_cast<uint8_t*>(first) + 1);
    CameraHostFreeBuffer(first);
    CameraHostFreeBuffer(first);
    // Two frees count as unknown: the address one byte into `first`, since a free needs the exact
    // start, and the second free of `first`. Freeing null is not counted.
    EXPECT_EQ(CameraHostUnknownFrees(), before + 2);
    CameraHostFreeBuffer(third);
    CameraHostFreeBuffer(fourth);
}

TEST_F(CameraHostTest, ReleasedPoolIdsAreNotHandedOutAgain) {
    // One buffer fills a pool here, so each allocation gets a pool of its own and `b` can be
    // released while `a` stays live.
    CameraHostSetPoolSize(8192);
    void* a = CameraHostAllocBuffer(8192, "a");
    void* b = CameraHostAllocBuffer(8192, "b");
    uint32_t idB = H(b)->GetBufId(H(b));
    CameraHostFreeBuffer(b);
    EXPECT_EQ(CameraHostReleaseEmptyPools(), 1);
    EXPECT_EQ(CameraHostPools(), 1);
    void* c = CameraHostAllocBuffer(8192, "c");
    // If an id came back, one kept from a released pool would match a different pool.
    EXPECT_GT(H(c)->GetBufId(H(c)), idB);
    CameraHostFreeBuffer(a);
    CameraHostFreeBuffer(c);
}

TEST_F(CameraHostTest, ThreadsAllocatingAndFreeingLoseNothing) {
    CameraHostSetPoolSize(256 * 1024);
    constexpr int kThreads = 4;
    constexpr int kRounds = 1500;
    const int unknownBefore = CameraHostUnknownFrees();
    // Each thread writes only its own element, so the counters need no lock; they are read after
    // the joins.
    std::vector<int> errors(kThreads, 0);
    auto work = [&](int t) {
        std::mt19937 rng(1234 + t);
        std::vector<std::pair<uint8_t*, uint32_t>> live;
        for (int i = 0; i < kRounds; ++i) {
            // A thread holds at most eight buffers. Below that it allocates about two times in
            // three, and whenever it holds none.
            if (live.size() < 8 && (rng() % 3 != 0 || live.empty())) {
                uint32_t size = 1 + rng() % 20000;
                auto* p = static_cast<uint8_t*>(CameraHostAllocBuffer(size, "thread"));
                if (p == nullptr) {
                    ++errors[t];
                    continue;
                }
                // The fill value carries the thread in its upper four bits and the round in its
                // lower four: thread 2 in round 21 writes 2 × 16 + 5 = 37. Buffers that partly
                // overlap then show up as mixed bytes.
                std::memset(p, t * 16 + (i & 15), size);
                live.push_back({p, size});
                continue;
            }
            size_t k = rng() % live.size();
            auto [p, size] = live[k];
            // Looking up the last byte checks the far end of the range, while the handle must
            // still report the start and the requested size.
            HostBufferHandle* h = CameraHostGetIbuf(p + size - 1);
            if (h == nullptr || h->GetAddress(h) != p || h->GetSize(h) != size) {
                ++errors[t];
            }
            for (uint32_t j = 1; j < size; ++j) {
                if (p[j] != p[0]) {
                    ++errors[t];
                    break;
                }
            }
            CameraHostFreeBuffer(p);
            live.erase(live.begin() + static_cast<long>(k));
        }
        for (auto& e : live) {
            CameraHostFreeBuffer(e.first);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(work, t);
    }
    for (auto& th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[t], 0) << "thread " << t;
    }
    EXPECT_EQ(CameraHostLiveBuffers(), 0);
    // A free that missed its buffer because of a race would have raised this counter.
    EXPECT_EQ(CameraHostUnknownFrees(), unknownBefore);
}

// The library's pool allocator answers from the camera host's handles.
TEST_F(CameraHostTest, ThePoolAllocatorSeesTheCameraBuffers) {
    PLQ::OmbrelMMPoolAllocator pool;
    ASSERT_TRUE(pool.RegisterAllocator(const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor())));
    int32_t reserve = 1;
    auto* p = static_cast<uint8_t*>(pool.Allocate(3000, "CallNetEngine", &reserve));
    auto* q = static_cast<uint8_t*>(pool.Allocate(3000, "CallNetEngine", &reserve));
    ASSERT_TRUE(p != nullptr && q != nullptr);
    // Two live buffers in the host show that the pool allocator took its memory from there.
    EXPECT_EQ(CameraHostLiveBuffers(), 2);
    HostBufferHandle* h = CameraHostGetIbuf(p);
    EXPECT_EQ(pool.GetAddress(p + 10), p);
    EXPECT_EQ(pool.GetSize(p + 10), 3000u);
    EXPECT_EQ(pool.GetSharedFD(p), h->GetSharedFD(h));
    EXPECT_EQ(pool.GetPoolSize(p), h->GetPoolSize(h));
    EXPECT_EQ(pool.GetBufId(p), pool.GetBufId(q));
    EXPECT_EQ(pool.GetIbuf(q), CameraHostGetIbuf(q));
    EXPECT_TRUE(pool.FlushCache(p));
    pool.DeAllocate(p, "CallNetEngine", &reserve);
    pool.DeAllocate(q, "CallNetEngine", &reserve);
    EXPECT_EQ(pool.BufCnt(), 0);
}

}  // namespace
