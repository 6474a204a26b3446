// Mat geometry: type codes, sizes, constructors, sub-images, copies and the destructor's
// warning. No allocator is involved: owned memory is attached by hand where needed.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "LogCapture.h"
#include "image/Mat.h"

namespace {

using PLQ::Mat;
using PLQ::MatType;

constexpr MatType kU8 = 0x0001;     // depth 0, one channel
constexpr MatType kYuvU8 = 0x0000;  // depth 0, 4:2:0 layout
constexpr MatType kU16C3 = 0x0203;  // depth 2 (2 bytes), three channels

// Gives a sized Mat memory of its own, as DoAlloc leaves it.
void Own(Mat& m) {
    m.baseData = std::shared_ptr<uint8_t>(new uint8_t[m.size](), std::default_delete<uint8_t[]>());
    m.data = m.baseData.get();
}

// A stand-in OpenCL object: the sub-image code only shares the pointer.
PLQ::ClMemPtr FakeClMem() {
    return PLQ::ClMemPtr(reinterpret_cast<cl_mem>(0x1000), [](cl_mem) {});
}

TEST(MatSize, CalcSize) {
    struct Case {
        uint32_t height, stride;
        MatType type;
        uint64_t size;
        const char* warning;  // null: none
    };
    const Case cases[] = {
        {3, 5, kYuvU8, 22, nullptr},  // (3 * 5 * 1 * 3) >> 1
        {4, 6, 0x0200, 72, nullptr},  // 4:2:0 with 2-byte elements
        {2, 4, kU16C3, 48, nullptr},
        {1, 1, 0x0AFF, 255 * 8, nullptr},  // the last valid code: depth 10, 255 channels
        {65536, 65536, kU8, 0, nullptr},   // wraps in 32 bits, silently
        {3, 5, 0x0B00, 0, "invalid MatType[b00]"},
        {3, 5, 0xFFFF, 0, "invalid MatType[ffff]"},
        {0x80000000u, 5, kU8, 0, "Invalid size: height[-2147483648] stride[5]"},
        {3, 0xFFFFFFFFu, kU8, 0, "Invalid size: height[3] stride[-1]"},
    };
    for (const Case& c : cases) {
        vtest::LogCapture cap;
        EXPECT_EQ(Mat::CalcSize(c.height, c.stride, c.type), c.size) << c.height << " " << c.stride;
        if (c.warning != nullptr) {
            EXPECT_TRUE(cap.HasLine("CalcSize", c.warning, 5)) << cap.Dump();
        } else {
            EXPECT_TRUE(cap.Lines().empty()) << cap.Dump();
        }
    }
}

TEST(MatSize, CalcElementSize) {
    EXPECT_EQ(Mat::CalcElementSize(7, 3), 21);
    EXPECT_EQ(Mat::CalcElementSize(65536, 65536), 0);                     // 32-bit product
    EXPECT_EQ(Mat::CalcElementSize(46341, 46341), int64_t{-2147479015});  // widened as signed
    vtest::LogCapture cap;
    EXPECT_EQ(Mat::CalcElementSize(0xFFFFFFFFu, 3), 0);
    EXPECT_TRUE(cap.HasLine("CalcElementSize", "Invalid size: width[-1], height[3]", 5)) << cap.Dump();
}

TEST(MatConstruct, Defaults) {
    Mat none;
    EXPECT_EQ(none.channel, 0);  // although type 1 says one channel
    EXPECT_EQ(none.type, 1);
    EXPECT_EQ(none.size, 0u);
    EXPECT_EQ(none.data, nullptr);

    Mat sized(10, 4, kU16C3);
    EXPECT_EQ(sized.stride, 10u);
    EXPECT_EQ(sized.channel, 3);
    EXPECT_EQ(sized.size, 4u * 10 * 3 * 2);
    EXPECT_EQ(sized.elementSize, 40u);
    EXPECT_EQ(sized.data, nullptr);  // no memory before DoAlloc

    Mat bytes(size_t{100}, kU16C3);
    EXPECT_EQ(bytes.size, 100u);
    EXPECT_EQ(bytes.width, 0u);
    EXPECT_EQ(bytes.elementSize, 0u);

    vtest::LogCapture cap;
    uint8_t frame[64];
    Mat wrapped(frame, 3, 4, 2, 8, kU8);
    EXPECT_EQ(wrapped.data, frame);
    EXPECT_EQ(wrapped.channel, 3);  // the argument, not the type
    EXPECT_EQ(wrapped.size, 16u);   // from the stride
    EXPECT_TRUE(cap.HasLine("Mat", "Enter Mat src! iBuf (nil)", 4)) << cap.Dump();

    Mat noHandle(static_cast<HostBufferHandle*>(nullptr), 4, 2, kU8);
    EXPECT_EQ(noHandle.data, nullptr);
}

TEST(MatSubImage, OffsetCountsFromTheBaseAllocation) {
    Mat base(size_t{4096}, kU8);
    Own(base);
    Mat first(base, 1024, kU8);
    EXPECT_EQ(first.data, base.data + 1024);
    EXPECT_EQ(first.size, 3072u);
    // A view of a view: its offset is again from the start of the allocation.
    Mat second(first, 512, size_t{256}, kU8);
    EXPECT_EQ(second.data, base.data + 512);
    EXPECT_EQ(second.baseMat, &first);
    EXPECT_EQ(base.baseData.use_count(), 3);
}

TEST(MatSubImage, ElementSizeFollowsTheTypeWidth) {
    Mat base(size_t{4096}, kU8);
    Own(base);
    EXPECT_EQ(Mat(base, 0, size_t{1000}, kU16C3).elementSize, 500u);  // bytes / 2, not width * height
    EXPECT_EQ(Mat(base, 0, 10u, 10u, kU16C3).elementSize, 300u);      // 600 bytes / 2
    vtest::LogCapture cap;
    Mat invalid(base, 0, size_t{1000}, MatType{0x0C01});
    EXPECT_EQ(invalid.elementSize, 0u);
    EXPECT_EQ(invalid.data, base.data);
}

TEST(MatSubImage, OfABaseWithoutMemorySharesOnlyItsClMem) {
    uint8_t frame[256];
    Mat foreign(frame, 16, 16, kU8);
    foreign.clMemObj = FakeClMem();
    Mat sub(foreign, 16, size_t{32}, kU8);
    EXPECT_EQ(sub.data, nullptr);
    EXPECT_FALSE(sub.baseData);
    EXPECT_EQ(sub.clMemObj.get(), foreign.clMemObj.get());
    EXPECT_EQ(sub.baseMat, &foreign);
}

TEST(MatSubImage, RegionOutsideTheBaseHasNoMemory) {
    Mat base(size_t{4096}, kU8);
    Own(base);
    struct Case {
        const char* what;
        std::function<Mat()> make;
        const char* warning;
    };
    const Case cases[] = {
        {"offset past the end", [&] { return Mat(base, 4097, kU8); }, "offset[4097] is out of range!"},
        {"size past the end", [&] { return Mat(base, 4000, size_t{97}, kU8); },
         "size[97] add offset[4000] will out of range!"},
        {"rows past the end", [&] { return Mat(base, 100, 64u, 64u, kU8); },
         "size[4096] add offset[100] will out of range!"},
        // A negative offset or a size that wraps when the offset is added would point outside.
        {"negative offset", [&] { return Mat(base, -16, size_t{16}, kU8); },
         "size[16] add offset[-16] will out of range!"},
        {"negative offset alone", [&] { return Mat(base, -16, kU8); }, "offset[-16] is out of range!"},
        {"wrapping size", [&] { return Mat(base, 32, std::numeric_limits<size_t>::max() - 16, kU8); },
         "add offset[32] will out of range!"},
    };
    for (const Case& c : cases) {
        vtest::LogCapture cap;
        Mat sub = c.make();
        EXPECT_EQ(sub.data, nullptr) << c.what;
        EXPECT_FALSE(sub.baseData) << c.what;
        EXPECT_EQ(cap.Count(c.warning, 5), 1u) << c.what << "\n" << cap.Dump();
    }
    // The whole rest of the base fits exactly.
    Mat rest(base, 4096, kU8);
    EXPECT_EQ(rest.size, 0u);
    EXPECT_TRUE(rest.baseData);
}

TEST(MatCopy, CopyAndAssignmentShareMemoryButNotTheHandle) {
    HostBufferHandle handleA{};
    HostBufferHandle handleB{};
    Mat base(size_t{512}, kU8);
    Own(base);
    base.clMemObj = FakeClMem();
    base.ibuf = &handleA;

    Mat copy(base);
    EXPECT_EQ(copy.ibuf, nullptr);
    EXPECT_EQ(copy.data, base.data);
    EXPECT_EQ(copy.baseData.get(), base.baseData.get());
    EXPECT_EQ(copy.clMemObj.get(), base.clMemObj.get());

    Mat assigned;
    assigned.ibuf = &handleB;
    assigned = base;
    EXPECT_EQ(assigned.ibuf, &handleB);  // keeps its own
    EXPECT_EQ(assigned.size, 512u);
    EXPECT_EQ(base.baseData.use_count(), 3);

    Mat moved;
    moved.ibuf = &handleB;
    Mat source = base;
    moved = std::move(source);
    EXPECT_EQ(moved.ibuf, &handleB);
    EXPECT_EQ(moved.baseData.get(), base.baseData.get());
    EXPECT_FALSE(source.baseData);  // swapped with the empty one
    EXPECT_FALSE(source.clMemObj);
    EXPECT_EQ(base.baseData.use_count(), 4);  // base, copy, assigned, moved

    moved.Release();
    EXPECT_EQ(moved.data, nullptr);
    EXPECT_EQ(moved.size, 0u);
    EXPECT_EQ(moved.type, kU8);  // type and handle stay
    EXPECT_EQ(moved.ibuf, &handleB);
    EXPECT_EQ(base.baseData.use_count(), 3);
}

TEST(MatDestroy, BaseDyingBeforeItsSubImagesIsFlagged) {
    const char* kRisk =
        "[High Risk] baseMat will deconstruct, but the baseData use_count[%ld] is zero, it will case fatal "
        "error when submat convert clmem later!";
    auto riskLine = [&](long count) {
        char text[256];
        snprintf(text, sizeof(text), kRisk, count);
        return std::string(text);
    };
    vtest::LogCapture cap;
    {
        Mat alone(size_t{64}, kU8);
        Own(alone);
    }
    EXPECT_EQ(cap.Count("[High Risk]"), 0u);

    auto base = std::make_unique<Mat>(size_t{4096}, kU8);
    Own(*base);
    Mat a(*base, 128, size_t{64}, kU8);
    Mat b(*base, 256, size_t{64}, kU8);
    base.reset();
    EXPECT_TRUE(cap.HasLine("~Mat", riskLine(3), 5)) << cap.Dump();
    EXPECT_EQ(a.data[0], 0);  // the memory is still held by the sub-images
}

TEST(MatText, ToStringDescribesTheMat) {
    Mat base(size_t{4096}, kU8);
    Own(base);
    Mat sub(base, 1024, 16u, 8u, 32u, kU8);
    char expected[256];
    snprintf(
        expected, sizeof(expected),
        "[Mat] data(%p) channel(1) width(16) height(8) stride(32)offset(1024) size(256) elementSize(256) "
        "type(1) baseMat(%p) clMemObj((nil)) baseDataRef(2)",
        static_cast<void*>(base.data + 1024), static_cast<void*>(base.data));
    EXPECT_EQ(sub.ToString(), expected);
    EXPECT_TRUE(sub.IsSameData(base.data + 1024));
    EXPECT_FALSE(sub.IsSameIbuf(base.data));
}

}  // namespace
