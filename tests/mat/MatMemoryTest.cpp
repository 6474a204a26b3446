// Mat memory: allocation through the pool allocator, copies, cache maintenance, OpenCL
// conversion (zero-copy over camera buffers) and the buffer registration.
#include <DMR.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "ClTestUtil.h"
#include "FakeCamera.h"
#include "LogCapture.h"
#include "image/DMROCLAdpter.h"
#include "image/Mat.h"

namespace {

using PLQ::Mat;
using PLQ::MatType;

// These tests take one byte per element: an 8 by 8 Mat of this type asks the allocator for 64
// bytes.
constexpr MatType kU8 = 0x0001;

// gtest builds a new fixture object for each test, so the recorded calls belong to one test and
// can be compared as absolute counts.
class MatMemory : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(camera.pool.ok());
        ASSERT_TRUE(camera.Register());
    }
    // Runs before the camera member is destroyed, so the adapter lets go of its cached objects
    // while the camera still exists.
    void TearDown() override { PLQ::GetOCLAdapter()->ReleaseClMemCache(); }

    // The call list also records frees, so its length alone would not tell how often memory was
    // requested.
    size_t Allocations() const {
        size_t n = 0;
        for (const auto& c : camera.calls) {
            n += c.what == "alloc" ? 1 : 0;
        }
        return n;
    }

    vtest::FakeCamera camera;
};

TEST_F(MatMemory, DoAllocTakesACameraBufferAndTheLastHolderGivesItBack) {
    // Held by pointer so that the owner can be destroyed in mid-test while the view made from it
    // lives on.
    auto m = std::make_unique<Mat>(16u, 4u, kU8);
    ASSERT_TRUE(m->DoAlloc());
    ASSERT_NE(m->data, nullptr);
    EXPECT_EQ(m->data, m->baseData.get());
    EXPECT_NE(camera.pool.Find(m->data), nullptr);
    ASSERT_EQ(camera.calls.size(), 1u);
    EXPECT_EQ(camera.calls[0].name, "VareloAlgo");
    // A Mat allocates with a non-null reserve argument holding 0 and frees with a null one, unlike
    // the work buffers, which pass 1 both ways.
    EXPECT_FALSE(camera.calls[0].reserveNull);
    EXPECT_EQ(camera.calls[0].reserveValue, 0);

    EXPECT_TRUE(m->DoAlloc());  // has memory already
    // Made after the allocation, so it shares the buffer; a view of a Mat without memory has none,
    // as the next test shows.
    Mat view(*m, 0, size_t{16}, kU8);
    m.reset();
    EXPECT_EQ(camera.calls.size(), 1u);  // the view still holds it
    view.Release();
    ASSERT_EQ(camera.calls.size(), 2u);
    EXPECT_EQ(camera.calls[1].what, "free");
    EXPECT_EQ(camera.calls[1].name, "VareloAlgo");
    EXPECT_TRUE(camera.calls[1].reserveNull);
}

// DoAlloc returns true in these cases although it allocates nothing, so its result does not
// promise that data is non-null.
TEST_F(MatMemory, DoAllocWithNothingToAllocate) {
    uint8_t frame[16];
    Mat empty(0u, 4u, kU8);
    Mat wrapped(frame, 4u, 4u, kU8);
    Mat base(size_t{64}, kU8);
    Mat sub(base, 0, size_t{16}, kU8);  // a view never allocates
    // The three take part for different reasons: zero width, memory supplied by the caller, and a
    // view whose base was never allocated.
    for (Mat* m : {&empty, &wrapped, &sub}) {
        EXPECT_TRUE(m->DoAlloc());
        EXPECT_FALSE(m->baseData);
    }
    EXPECT_EQ(sub.data, nullptr);
    EXPECT_EQ(Allocations(), 0u);
}

TEST_F(MatMemory, AllocationFailures) {
    vtest::LogCapture cap;
    camera.failAllocations = true;
    Mat m(8u, 8u, kU8);
    EXPECT_FALSE(m.DoAlloc());
    EXPECT_EQ(m.data, nullptr);
    // The logged size is 8 * 8 * 1 = 64 bytes, and the last argument is the log priority of the
    // line.
    EXPECT_TRUE(cap.HasLine("DoAlloc", "out of memory: alloc 64 Failed!", 6)) << cap.Dump();
    // Switched back so that the refusals below come from the size check and not from the fake
    // allocator.
    camera.failAllocations = false;

    EXPECT_FALSE(m.AllocBuf(0));
    EXPECT_TRUE(cap.HasLine("AllocBuf", "Invalid Buffer Size[0]!", 5));
    // The allocator takes 32-bit sizes: a larger request must not come back short.
    size_t huge = size_t{std::numeric_limits<uint32_t>::max()} + 4097;
    // huge is 4294971392, which cut to 32 bits is 4096. The allocator could serve that, so a cut
    // size would show up here as a success and one more alloc entry.
    size_t before = Allocations();
    EXPECT_FALSE(m.AllocBuf(huge));
    EXPECT_EQ(Allocations(), before);
    EXPECT_TRUE(cap.HasLine("AllocBuf", "Invalid Buffer Size[" + std::to_string(huge) + "]!", 5));
}

// Needs no camera: both Mats wrap vectors that belong to the test.
TEST(MatDeepCopy, CopiesWithinBothMats) {
    std::vector<uint8_t> source(64);
    // Byte i holds the value i, so a copy that starts at the wrong offset differs from its first
    // byte.
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i);
    }
    struct Case {
        const char* what;
        size_t dstBytes;
        // Wrapped in a function because the cases call DeepCopyMat with two, three or four
        // arguments.
        std::function<bool(Mat&, const Mat&)> copy;
        bool ok;
        size_t from, count;  // what lands at the start of dst when ok
    };
    // A length of 16 at pos 40 copies source bytes 40 to 55. At pos 50 it would end at 66, beyond
    // the 64 there are, though neither number is too large alone. The refused reads get a 128-byte
    // destination, so its size cannot be what stops them.
    const Case cases[] = {
        {"whole", 64, [](Mat& d, const Mat& s) { return Mat::DeepCopyMat(d, s); }, true, 0, 64},
        {"length", 64, [](Mat& d, const Mat& s) { return Mat::DeepCopyMat(d, s, 16); }, true, 0, 16},
        {"length at pos", 64, [](Mat& d, const Mat& s) { return Mat::DeepCopyMat(d, s, 16, 40); }, true, 40,
         16},
        {"destination too small", 32, [](Mat& d, const Mat& s) { return Mat::DeepCopyMat(d, s); }, false, 0,
         0},
        // Reads past the source's end are refused, not made.
        {"length past the source", 128, [](Mat& d, const Mat& s) { return Mat::DeepCopyMat(d, s, 65); },
         false, 0, 0},
        {"pos past the source", 128, [](Mat& d, const Mat& s) { return Mat::DeepCopyMat(d, s, 16, 50); },
         false, 0, 0},
    };
    for (const Case& c : cases) {
        vtest::LogCapture cap;
        // The source holds only values 0 to 63, so bytes still at 0xEE cannot pass for copied
        // ones.
        std::vector<uint8_t> dest(c.dstBytes, 0xEE);
        Mat src(source.data(), 64u, 1u, kU8);
        Mat dst(dest.data(), static_cast<uint32_t>(c.dstBytes), 1u, kU8);
        EXPECT_EQ(c.copy(dst, src), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(std::memcmp(dest.data(), source.data() + c.from, c.count), 0) << c.what;
            EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();
        } else {
            // Built from the same ToString the library logs, so the test does not depend on how a
            // Mat is printed.
            std::string line = "deep copy from " + src.ToString() + " to " + dst.ToString() + " Failed!";
            EXPECT_TRUE(cap.HasLine("DeepCopyMat", line, 6)) << c.what << "\n" << cap.Dump();
        }
    }
}

TEST_F(MatMemory, CacheMaintenancePicksTheMemoryToActOn) {
    Mat owned(size_t{3 * 4096}, kU8);
    ASSERT_TRUE(owned.DoAlloc());
    // The middle one of three 4096-byte pieces: maintaining the whole buffer touches bytes outside
    // this view, which is what the warning reports.
    Mat sub(owned, 4096, size_t{4096}, kU8);
    // Comes from the fake pool directly, so this Mat wraps a handle that DoAlloc had no part in.
    HostBufferHandle* handle = camera.pool.Carve(64 * 4096, 4096);
    Mat overHandle(handle, 64u, 64u, kU8);
    // The address lies 100 bytes into the buffer, so the lookup has to accept pointers that are
    // not the start of one.
    Mat overCameraBytes(owned.data + 100, 16u, 1u, kU8);  // no handle: the allocator finds it
    uint8_t foreign[16];
    Mat overForeign(foreign, 16u, 1u, kU8);
    Mat nothing;

    struct Case {
        const char* what;
        Mat* mat;
        bool result;
        int handleCalls;
        const char* warning;  // "%s" stands for Flush / Invalid
    };
    // A false result goes with zero handle calls: without a camera buffer the operation fails
    // before it reaches the pool.
    const Case cases[] = {
        {"owned memory", &owned, true, 1, nullptr},
        {"view at an offset", &sub, true, 1, "offset is 4096, may %sCache More Data"},
        {"camera handle", &overHandle, true, 1, nullptr},
        {"camera bytes", &overCameraBytes, true, 1, nullptr},
        {"foreign bytes", &overForeign, false, 0, nullptr},
        {"no memory", &nothing, false, 0, nullptr},
    };
    for (const char* op : {"Flush", "Invalid"}) {
        bool flush = std::string(op) == "Flush";
        for (const Case& c : cases) {
            vtest::LogCapture cap;
            // The pool's counters add up over all cases, so each case is judged by the difference
            // across its own call.
            int before = flush ? camera.pool.flushes : camera.pool.invalidates;
            EXPECT_EQ(flush ? c.mat->FlushCache() : c.mat->InvalidCache(), c.result) << op << " " << c.what;
            int after = flush ? camera.pool.flushes : camera.pool.invalidates;
            EXPECT_EQ(after - before, c.handleCalls) << op << " " << c.what;
            if (c.warning != nullptr) {
                char text[128];
                // With "Flush" this gives "offset is 4096, may FlushCache More Data"; adding
                // "Cache" to the operation also gives the function name expected in the log.
                snprintf(text, sizeof(text), c.warning, op);
                EXPECT_TRUE(cap.HasLine(std::string(op) + "Cache", text, 5)) << cap.Dump();
            }
        }
    }
}

// The kernel session starts after the camera is registered and stops before the base fixture
// releases the adapter's cache. Keep that nesting when adding steps.
class MatClMem : public MatMemory {
  protected:
    void SetUp() override {
        MatMemory::SetUp();
        cl.Start("mat_fill.cl");
    }
    void TearDown() override {
        cl.Stop();
        MatMemory::TearDown();
    }

    void Fill(cl_mem mem, size_t bytes, cl_uchar value) { cl.Fill(mem, bytes, value); }

    vtest::FillKernelSession cl;
};

TEST_F(MatClMem, KernelWritesReachTheCameraBuffer) {
    Mat m(64u, 64u, kU8);
    ASSERT_TRUE(m.DoAlloc());
    // Cleared by the CPU first, so any 0xA5 found later was written by the kernel.
    std::memset(m.data, 0, m.size);
    vtest::LogCapture cap;
    // Counted after the allocation and just before the conversion, so only flushes made by
    // ConvertToClMem can change it.
    int flushes = camera.pool.flushes;
    cl_mem mem = m.ConvertToClMem(true);
    ASSERT_NE(mem, nullptr) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("ConvertToClMem", "call ConverIBufToClMem", 4));
    EXPECT_EQ(camera.pool.flushes, flushes);  // a fresh conversion flushes nothing
    // The object's host pointer is the Mat's own address, which shows that no copy was made.
    EXPECT_EQ(vtest::HostPtr(mem), m.data);

    Fill(mem, m.size, 0xA5);
    // Has to come before the comparison: the CPU may still hold cache lines from the memset and
    // would read old zeros.
    ASSERT_TRUE(m.InvalidCache());
    std::vector<uint8_t> expected(m.size, 0xA5);
    EXPECT_EQ(std::memcmp(m.data, expected.data(), m.size), 0);
    EXPECT_EQ(m.GetClMem(), mem);
}

TEST_F(MatClMem, ExistingObjectIsReusedAndFlushedOnlyWhenAsked) {
    Mat m(16u, 16u, kU8);
    ASSERT_TRUE(m.DoAlloc());
    cl_mem mem = m.ConvertToClMem(false);
    ASSERT_NE(mem, nullptr);
    int flushes = camera.pool.flushes;
    EXPECT_EQ(m.ConvertToClMem(false), mem);
    EXPECT_EQ(camera.pool.flushes, flushes);  // the cache left alone
    EXPECT_EQ(m.ConvertToClMem(true), mem);
    // The flag still matters when the object exists already: nothing is converted, but the CPU's
    // writes are flushed for the kernel.
    EXPECT_EQ(camera.pool.flushes, flushes + 1);

    vtest::LogCapture cap;
    // A failed flush costs only a warning. The caller still gets the object and cannot tell from
    // the return value.
    camera.pool.cacheResult = false;
    EXPECT_EQ(m.ConvertToClMem(true), mem);
    EXPECT_TRUE(cap.HasLine("ConvertToClMem", "flush cache failed!", 5)) << cap.Dump();
}

// For memory outside the camera's buffers the object is a separate copy, so kernel results must be
// read through the object; they do not appear in the Mat's bytes.
TEST_F(MatClMem, ForeignMemoryGetsACopy) {
    std::vector<uint8_t> bytes(256, 0x3C);
    Mat m(bytes.data(), 16u, 16u, kU8);
    vtest::LogCapture cap;
    cl_mem mem = m.ConvertToClMem(true);
    ASSERT_NE(mem, nullptr);
    EXPECT_TRUE(cap.HasLine("ConvertToClMem", "invalid ibuf, try to copy create a clmen", 4));
    Fill(mem, bytes.size(), 0x11);
    EXPECT_EQ(bytes, std::vector<uint8_t>(256, 0x3C));  // the kernel wrote into the copy
}

TEST_F(MatClMem, SubImagesConvertThroughTheirBase) {
    Mat base(size_t{4 * 4096}, kU8);
    ASSERT_TRUE(base.DoAlloc());
    Mat head(base, 0, size_t{4096}, kU8);
    Mat tail(base, 2 * 4096, size_t{4096}, kU8);
    // The tail goes first, while the base has no object yet, to show that converting a view
    // converts its base on the way.
    cl_mem tailMem = tail.ConvertToClMem(true);
    ASSERT_NE(tailMem, nullptr);
    ASSERT_TRUE(base.clMemObj);  // the base is converted first
    EXPECT_NE(tailMem, base.clMemObj.get());
    EXPECT_EQ(vtest::HostPtr(tailMem), tail.data);  // a view that begins at the sub-image
    EXPECT_EQ(vtest::Size(tailMem), tail.size);
    cl_mem headMem = head.ConvertToClMem(true);
    EXPECT_EQ(headMem, base.clMemObj.get());  // offset 0 shares the base's object

    // A view made after its base was converted starts out with the base's object.
    Mat later(base, 4096, size_t{4096}, kU8);
    // This view begins 4096 bytes in but holds the object for the whole base, so clMemObj alone
    // does not tell where a view starts.
    EXPECT_EQ(later.clMemObj.get(), base.clMemObj.get());
}

TEST_F(MatClMem, Failures) {
    vtest::LogCapture cap;
    Mat nothing;
    EXPECT_EQ(nothing.ConvertToClMem(true), nullptr);
    // The expected text has a null pointer in glibc's spelling, "(nil)".
    EXPECT_TRUE(cap.HasLine("ConvertToClMem", "invalid param: data((nil)), size(0)", 5)) << cap.Dump();

    Mat m(16u, 16u, kU8);
    ASSERT_TRUE(m.DoAlloc());
    Mat sub(m, 0, size_t{64}, kU8);
    // With descriptor 0 reported by the pool the base cannot be converted, and the view's
    // conversion fails with it.
    camera.pool.ReportFd(0);
    EXPECT_EQ(sub.ConvertToClMem(true), nullptr);
    EXPECT_TRUE(cap.HasLine("ConvertToClMem", "convert clmem failed, with convert!", 6)) << cap.Dump();
    // The view and its base are both involved, yet the warning is expected once, not once for
    // each.
    EXPECT_EQ(cap.Count("Convert mat ", 5), 1u);
    EXPECT_FALSE(m.clMemObj);
}

TEST_F(MatMemory, RegisterBufFdNeedsACameraHandle) {
    uint8_t foreign[16];
    Mat notCamera(foreign, 16u, 1u, kU8);
    EXPECT_FALSE(notCamera.RegisterBufFd());
    EXPECT_FALSE(notCamera.UnRegisterBufFd());

    // With a handle the call reaches the RPC-memory allocator, which nobody registered here.
    Mat m(16u, 1u, kU8);
    ASSERT_TRUE(m.DoAlloc());
    vtest::LogCapture cap;
    EXPECT_FALSE(m.RegisterBufFd());
    EXPECT_FALSE(m.UnRegisterBufFd());
    // One line from each of the two calls: unregistering also reports the missing allocator.
    EXPECT_EQ(cap.Count("Has not RegisterAllocator!", 6), 2u) << cap.Dump();
}

}  // namespace
