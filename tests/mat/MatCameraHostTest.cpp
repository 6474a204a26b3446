// Mats over the reference camera host's buffers: kernels write straight into the camera
// pool, and the buffers of one pool share one import.
#include <DMR.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CameraHost.h"
#include "ClTestUtil.h"
#include "LogCapture.h"
#include "image/DMROCLAdpter.h"
#include "image/IMMAllocator.h"
#include "image/Mat.h"

namespace {

using PLQ::Mat;

class MatCameraHost : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(PLQ::GetAllocator(PLQ::MM_POOL)
                        ->RegisterAllocator(const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor())));
        cl.Start("camera_fill.cl");
    }
    void TearDown() override {
        cl.Stop();
        PLQ::GetOCLAdapter()->ReleaseClMemCache();
    }

    void Fill(cl_mem mem, size_t bytes, cl_uchar value) { cl.Fill(mem, bytes, value); }

    vtest::FillKernelSession cl;
};

TEST_F(MatCameraHost, KernelWritesThroughAWrappedFrameLandInThePool) {
    // A host frame wrapped as the RGB plug-in wraps its frames: by address, without a handle.
    const uint32_t width = 64, height = 32;
    auto* frame = static_cast<uint8_t*>(CameraHostAllocBuffer(width * height, "frame"));
    ASSERT_NE(frame, nullptr);
    std::memset(frame, 0, width * height);
    HostBufferHandle* ibuf = CameraHostGetIbuf(frame);
    ASSERT_NE(ibuf, nullptr);
    {
        Mat m(frame, 3, width, height, width, PLQ::MatType{1});
        cl_mem mem = m.ConvertToClMem(true);
        ASSERT_NE(mem, nullptr);
        Fill(mem, width * height, 0x7E);
        EXPECT_TRUE(m.InvalidCache());
    }
    // Read through the pool's own mapping, not through the frame pointer handed out.
    auto* pool = static_cast<uint8_t*>(ibuf->GetAddress(ibuf)) - ibuf->GetOffset(ibuf);
    std::vector<uint8_t> expected(width * height, 0x7E);
    EXPECT_EQ(std::memcmp(pool + ibuf->GetOffset(ibuf), expected.data(), expected.size()), 0);
    CameraHostFreeBuffer(frame);
}

TEST_F(MatCameraHost, BuffersOfOnePoolShareOneImport) {
    vtest::LogCapture cap;
    Mat first(64u, 64u, PLQ::MatType{1});
    Mat second(64u, 64u, PLQ::MatType{1});
    Mat third(64u, 64u, PLQ::MatType{1});
    for (Mat* m : {&first, &second, &third}) {
        ASSERT_TRUE(m->DoAlloc());
    }
    HostBufferHandle* a = CameraHostGetIbuf(first.data);
    HostBufferHandle* c = CameraHostGetIbuf(third.data);
    ASSERT_EQ(a->GetBufId(a), c->GetBufId(c)) << "expected one pool";
    for (Mat* m : {&first, &second, &third}) {
        ASSERT_NE(m->ConvertToClMem(true), nullptr) << cap.Dump();
    }
    // A first buffer at offset 0 of the still uncached pool is imported on its own.
    size_t imports = a->GetOffset(a) == 0 ? 2 : 1;
    EXPECT_EQ(cap.CountLine("ConverIBufToClMem", "importMemFn", 4), imports) << cap.Dump();
    EXPECT_EQ(cap.Count("insert new base clMem<", 4), 1u) << cap.Dump();
    EXPECT_EQ(vtest::Parent(second.clMemObj.get()), vtest::Parent(third.clMemObj.get()));
}

}  // namespace
