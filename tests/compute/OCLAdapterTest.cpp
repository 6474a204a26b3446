// The OpenCL adapter: pools imported once per buffer id, sub-buffers for offsets (of buffers
// in their pool and of regions in their buffer), copies for memory without a camera handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClTestUtil.h"
#include "FakePool.h"
#include "LogCapture.h"
#include "image/ComputeSession.h"
#include "image/DMROCLAdpter.h"

namespace {

using PLQ::ClMemPtr;
using PLQ::DMROCLAdpter;

class OCLAdapterTest : public testing::Test {
  protected:
    void SetUp() override {
        adapter = PLQ::GetOCLAdapter();
        ASSERT_NE(adapter, nullptr);
        adapter->ReleaseClMemCache();
        ASSERT_TRUE(pool.ok());
    }
    void TearDown() override { adapter->ReleaseClMemCache(); }

    size_t Imports() const { return cap.CountLine("ConverIBufToClMem", "importMemFn", 4); }
    size_t Inserts() const { return cap.Count("insert new base clMem<", 4); }

    DMROCLAdpter* adapter = nullptr;
    vtest::FakePool pool{1 << 20, 7};
    vtest::LogCapture cap;
};

TEST_F(OCLAdapterTest, OnePoolIsImportedOnceForBuffersAtOffsets) {
    HostBufferHandle* a = pool.Carve(4096, 8192);
    HostBufferHandle* b = pool.Carve(3 * 4096, 4096);
    int32_t status = -1;
    ClMemPtr ma = adapter->ConverIBufToClMem(a, &status);
    ASSERT_TRUE(ma);
    EXPECT_EQ(status, 0);
    ClMemPtr mb = adapter->ConverIBufToClMem(b, &status);
    ASSERT_TRUE(mb);
    EXPECT_EQ(status, 0);

    EXPECT_EQ(Imports(), 1u) << cap.Dump();
    EXPECT_EQ(Inserts(), 1u) << cap.Dump();
    EXPECT_EQ(cap.Count("insert new base clMem<7, "), 1u);
    EXPECT_NE(ma.get(), mb.get());
    cl_mem base = vtest::Parent(ma.get());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(vtest::Parent(mb.get()), base);
    EXPECT_EQ(vtest::HostPtr(base), pool.map());
    EXPECT_EQ(vtest::Offset(ma.get()), 4096u);
    EXPECT_EQ(vtest::Offset(mb.get()), 3u * 4096u);
    EXPECT_EQ(vtest::HostPtr(mb.get()), pool.map() + 3 * 4096);
}

TEST_F(OCLAdapterTest, BufferAtOffsetZeroOfAnUncachedPoolIsTheImportItselfEveryTime) {
    HostBufferHandle* h = pool.Carve(0, 4096);
    int32_t status = -1;
    ClMemPtr first = adapter->ConverIBufToClMem(h, &status);
    ASSERT_TRUE(first);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(vtest::Parent(first.get()), nullptr);  // the pool, not a view of it
    EXPECT_EQ(vtest::HostPtr(first.get()), pool.map());
    EXPECT_EQ(vtest::RefCount(first.get()), 1u);  // the holder's alone: nothing was cached
    ClMemPtr second = adapter->ConverIBufToClMem(h, &status);
    ASSERT_TRUE(second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(Imports(), 2u) << cap.Dump();
    EXPECT_EQ(Inserts(), 0u);
}

TEST_F(OCLAdapterTest, CachedPoolHandedOutForOffsetZeroSurvivesItsHolder) {
    ClMemPtr sub = adapter->ConverIBufToClMem(pool.Carve(4096, 4096), nullptr);
    ASSERT_TRUE(sub);
    cl_mem base = vtest::Parent(sub.get());

    int32_t status = -1;
    ClMemPtr whole = adapter->ConverIBufToClMem(pool.Carve(0, 4096), &status);
    ASSERT_TRUE(whole);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(whole.get(), base);
    EXPECT_EQ(Imports(), 1u);
    cl_uint held = vtest::RefCount(base);
    ASSERT_GE(held, 2u);  // the cache's reference and the holder's
    whole.reset();
    EXPECT_EQ(vtest::RefCount(base), held - 1);

    // The cache still serves the pool.
    ClMemPtr again = adapter->ConverIBufToClMem(pool.Carve(2 * 4096, 4096), &status);
    ASSERT_TRUE(again);
    EXPECT_EQ(vtest::Parent(again.get()), base);
    EXPECT_EQ(Imports(), 1u);
}

TEST_F(OCLAdapterTest, ThreadsConvertingBuffersOfOnePoolImportItOnce) {
    constexpr int kThreads = 4;
    std::vector<HostBufferHandle*> handles;
    for (int i = 0; i < kThreads; ++i) {
        handles.push_back(pool.Carve(static_cast<uint32_t>(i + 1) * 4096, 4096));
    }
    std::vector<ClMemPtr> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] { results[i] = adapter->ConverIBufToClMem(handles[i], nullptr); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const ClMemPtr& r : results) {
        ASSERT_TRUE(r);
        EXPECT_EQ(vtest::Parent(r.get()), vtest::Parent(results[0].get()));
    }
    EXPECT_EQ(Imports(), 1u) << cap.Dump();
    EXPECT_EQ(Inserts(), 1u);
}

TEST_F(OCLAdapterTest, RefusedHandles) {
    struct Case {
        int fd;  // what the handle reports; 0 means the pool's own
        bool nullHandle;
        int32_t status;
        const char* logged;
    };
    const Case cases[] = {
        {-1, false, CL_INVALID_MEM_OBJECT, "mempool shareFD[-1] is invalid, return nullptr"},
        {-2, false, CL_INVALID_MEM_OBJECT, "mempool shareFD[0] is invalid, return nullptr"},
        {0, true, CL_INVALID_VALUE, "ibuf (nil) is invalid!"},
    };
    for (const Case& c : cases) {
        cap.Clear();
        pool.ReportFd(c.fd == -2 ? 0 : c.fd);
        HostBufferHandle* h = c.nullHandle ? nullptr : pool.Carve(4096, 4096);
        int32_t status = 0;
        EXPECT_FALSE(adapter->ConverIBufToClMem(h, &status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(cap.Count(c.logged), 1u) << cap.Dump();
        EXPECT_EQ(Imports(), 0u);
    }
}

TEST_F(OCLAdapterTest, FailedSubBufferIsReportedAndThePoolIsNotCached) {
    // 100 bytes is below any device's base-address alignment.
    HostBufferHandle* h = pool.Carve(100, 4096);
    int32_t status = 0;
    EXPECT_FALSE(adapter->ConverIBufToClMem(h, &status));
    EXPECT_NE(status, 0);
    EXPECT_TRUE(cap.Has("clCreateSubBuffer failed!", 6));
    EXPECT_EQ(Inserts(), 0u);
    EXPECT_TRUE(adapter->ConverIBufToClMem(pool.Carve(4096, 4096), &status));
    EXPECT_EQ(Imports(), 2u);  // imported again: the first import was not kept
}

// A region inside a buffer (a frame the host placed at an offset in its camera buffer) is
// a sub-buffer at the region's own offset in the pool, of the region's size; the pool is
// imported once for all of them, and a region at the buffer's start is the buffer's object.
TEST_F(OCLAdapterTest, RegionsInsideBuffersAreSubBuffersAtTheirOwnOffsets) {
    const size_t align =
        vtest::BaseAddressAlignment(DMR::GetOCLInterface(PLQ::GetComputeSession().get())->GetContext());
    ASSERT_GT(align, 0u);
    HostBufferHandle* atZero = pool.Carve(0, 8 * 4096);  // the pool's first buffer
    HostBufferHandle* later = pool.Carve(16 * 4096, 8 * 4096);
    struct Case {
        HostBufferHandle* buffer;
        size_t at, bytes;
    } cases[] = {
        {atZero, align, 1000}, {atZero, 4096, 4 * 4096}, {later, align, 96}, {later, 3 * align, 7 * 4096}};
    std::vector<ClMemPtr> held;
    for (const Case& c : cases) {
        SCOPED_TRACE("region at " + std::to_string(c.at) + " of the buffer at " +
                     std::to_string(c.buffer->GetOffset(c.buffer)));
        uint8_t* address = static_cast<uint8_t*>(c.buffer->GetAddress(c.buffer)) + c.at;
        int32_t status = -1;
        ClMemPtr mem = adapter->ConverIBufRegionToClMem(c.buffer, address, c.bytes, &status);
        ASSERT_TRUE(mem) << cap.Dump();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(vtest::HostPtr(mem.get()), address);
        EXPECT_EQ(vtest::Offset(mem.get()), c.buffer->GetOffset(c.buffer) + c.at);
        EXPECT_EQ(vtest::Size(mem.get()), c.bytes);
        EXPECT_EQ(vtest::HostPtr(vtest::Parent(mem.get())), pool.map());
        held.push_back(mem);
    }
    EXPECT_EQ(Imports(), 1u) << cap.Dump();
    EXPECT_EQ(Inserts(), 1u);

    // At the buffer's start: what the buffer itself converts to, a view of all its bytes.
    ClMemPtr whole = adapter->ConverIBufRegionToClMem(later, later->GetAddress(later), 96, nullptr);
    ASSERT_TRUE(whole);
    EXPECT_EQ(vtest::Offset(whole.get()), 16u * 4096u);
    EXPECT_EQ(vtest::Size(whole.get()), 8u * 4096u);
}

// Regions no sub-buffer can serve: those that leave their buffer, and those whose offset in
// the pool the device cannot begin a sub-buffer at. Nothing is imported for either.
TEST_F(OCLAdapterTest, RegionsOutsideTheirBufferOrOffTheAlignmentAreRefused) {
    const size_t align =
        vtest::BaseAddressAlignment(DMR::GetOCLInterface(PLQ::GetComputeSession().get())->GetContext());
    ASSERT_GT(align, 1u);
    HostBufferHandle* h = pool.Carve(4096, 4096);
    uint8_t* start = static_cast<uint8_t*>(h->GetAddress(h));
    struct Case {
        const char* what;
        uint8_t* address;
        size_t bytes;
        int32_t status;
        const char* line;
        int priority;
    } cases[] = {
        {"before the buffer", start - align, 64, CL_INVALID_VALUE, "is not inside ibuf", 6},
        {"past its end", start + 4096 - align, align + 1, CL_INVALID_VALUE, "is not inside ibuf", 6},
        {"at its end", start + 4096, 1, CL_INVALID_VALUE, "is not inside ibuf", 6},
        {"empty", start + align, 0, CL_INVALID_VALUE, "is not inside ibuf", 6},
        {"half the alignment in", start + align / 2, 64, CL_MISALIGNED_SUB_BUFFER_OFFSET,
         "is not aligned to the device's", 4},
        {"one byte in", start + 1, 64, CL_MISALIGNED_SUB_BUFFER_OFFSET, "is not aligned to the device's", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cap.Clear();
        int32_t status = 0;
        EXPECT_FALSE(adapter->ConverIBufRegionToClMem(h, c.address, c.bytes, &status));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(cap.Count(c.line, c.priority), 1u) << cap.Dump();
        EXPECT_EQ(Imports(), 0u);
    }
}

TEST_F(OCLAdapterTest, CreateClMemCopiesTheBytes) {
    std::vector<uint8_t> bytes(256, 0x11);
    int32_t status = -1;
    ClMemPtr mem = adapter->CreateClMem(bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    ASSERT_TRUE(mem);
    EXPECT_EQ(status, 0);
    EXPECT_NE(vtest::HostPtr(mem.get()), bytes.data());
    std::vector<uint8_t> read(bytes.size());
    cl_command_queue queue = DMR::GetOCLInterface(PLQ::GetComputeSession().get())->GetCommandQueue();
    ASSERT_EQ(
        clEnqueueReadBuffer(queue, mem.get(), CL_TRUE, 0, read.size(), read.data(), 0, nullptr, nullptr),
        CL_SUCCESS);
    EXPECT_EQ(read, bytes);

    EXPECT_TRUE(adapter->CreateClMem(nullptr, 64, &status));  // uninitialised device memory
    EXPECT_FALSE(adapter->CreateClMem(bytes.data(), -1, &status));
    EXPECT_NE(status, 0);
    EXPECT_TRUE(cap.Has("CreateClMem, Error: clCreateBuffer failed status=", 6)) << cap.Dump();
}

}  // namespace

namespace {

// Defined last so that no fixture empties the cache after it: the process exits with an
// imported pool in the cache, which the adapter must release (LeakSanitizer builds see it).
TEST(OCLAdapterAtExit, CachedPoolIsLeftForTheAdapterToRelease) {
    static auto* pool = new vtest::FakePool(1 << 16, 77);  // kept mapped until the process ends
    ClMemPtr sub = PLQ::GetOCLAdapter()->ConverIBufToClMem(pool->Carve(4096, 4096), nullptr);
    ASSERT_TRUE(sub);
}

}  // namespace
