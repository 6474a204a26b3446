// The vectorised colour row kernels against their plain references, on random data with
// widths that hit every vector width and every tail, for every compiled SIMD target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ColorTestUtil.h"
#include "color/ColorRows.h"

namespace PLQ {
namespace {

constexpr uint8_t kUnwritten = 0xA5;

// The vector loops start where the packed rows are aligned, so the rows are also placed
// at these byte offsets from a 64-byte boundary (odd ones leave no aligned start).
constexpr size_t kOffsets[] = {0, 2, 16, 37};

// `bytes` bytes at `offset` past a 64-byte boundary, filled with `fill`.
struct OffsetRow {
    OffsetRow(size_t bytes, size_t offset, uint8_t fill) : storage(bytes + offset + 64, fill), size(bytes) {
        const auto base = reinterpret_cast<uintptr_t>(storage.data());
        data = storage.data() + ((64 - base % 64) % 64) + offset;
    }
    std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(data, data + size); }
    std::vector<uint8_t> storage;
    uint8_t* data;
    size_t size;
};

TEST(ColorKernels, NVToRGBRowPairMatchesReference) {
    vtest::ForEachTarget([] {
        for (size_t offset : kOffsets) {
            for (int32_t width = 2; width <= 140; width += 2) {
                for (bool vFirst : {false, true}) {
                    const auto y0 = vtest::RandomBytes<uint8_t>(width, width);
                    const auto y1 = vtest::RandomBytes<uint8_t>(width, width + 1);
                    const auto uv = vtest::RandomBytes<uint8_t>(width, width + 2);
                    // One byte more than the rows hold, to see that nothing is written past them.
                    OffsetRow a0(3 * width + 1, offset, kUnwritten), a1(a0.size, offset, kUnwritten);
                    std::vector<uint8_t> b0(3 * width + 1, kUnwritten), b1(b0);
                    NVToRGBRowPair(y0.data(), y1.data(), uv.data(), a0.data, a1.data, width, vFirst);
                    NVToRGBRowPair_C(y0.data(), y1.data(), uv.data(), b0.data(), b1.data(), width, vFirst);
                    ASSERT_EQ(b0, a0.Bytes())
                        << "width " << width << " vFirst " << vFirst << " offset " << offset;
                    ASSERT_EQ(b1, a1.Bytes())
                        << "width " << width << " vFirst " << vFirst << " offset " << offset;
                }
            }
        }
    });
}

// The chroma terms are formed in 16-bit arithmetic: every one of the 65536 chroma pairs,
// under dark, middle and bright luma, against the reference.
TEST(ColorKernels, NVToRGBRowPairOfEveryChromaPair) {
    const int32_t width = 2 * 65536;
    std::vector<uint8_t> uv(width), y0(width), y1(width);
    for (int32_t i = 0; i < 65536; ++i) {
        uv[2 * i] = static_cast<uint8_t>(i & 0xFF);
        uv[2 * i + 1] = static_cast<uint8_t>(i >> 8);
        y0[2 * i] = 0;
        y0[2 * i + 1] = 255;
        y1[2 * i] = 128;
        y1[2 * i + 1] = static_cast<uint8_t>(i * 7);
    }
    vtest::ForEachTarget([&] {
        for (bool vFirst : {false, true}) {
            std::vector<uint8_t> a0(3 * width), a1(a0), b0(a0), b1(a0);
            NVToRGBRowPair(y0.data(), y1.data(), uv.data(), a0.data(), a1.data(), width, vFirst);
            NVToRGBRowPair_C(y0.data(), y1.data(), uv.data(), b0.data(), b1.data(), width, vFirst);
            ASSERT_EQ(b0, a0) << "vFirst " << vFirst;
            ASSERT_EQ(b1, a1) << "vFirst " << vFirst;
        }
    });
}

TEST(ColorKernels, RGBToNVRowPairMatchesReference) {
    vtest::ForEachTarget([] {
        for (size_t offset : kOffsets) {
            for (int32_t width = 2; width <= 140; width += 2) {
                for (bool vFirst : {false, true}) {
                    OffsetRow rgb0(3 * width, offset, 0), rgb1(3 * width, offset, 0);
                    const auto r0 = vtest::RandomBytes<uint8_t>(3 * width, width);
                    const auto r1 = vtest::RandomBytes<uint8_t>(3 * width, width + 1);
                    std::copy(r0.begin(), r0.end(), rgb0.data);
                    std::copy(r1.begin(), r1.end(), rgb1.data);
                    std::vector<uint8_t> ay0(width + 1, kUnwritten), ay1(ay0), auv(ay0), by0(ay0), by1(ay0),
                        buv(ay0);
                    RGBToNVRowPair(rgb0.data, rgb1.data, ay0.data(), ay1.data(), auv.data(), width, vFirst);
                    RGBToNVRowPair_C(r0.data(), r1.data(), by0.data(), by1.data(), buv.data(), width, vFirst);
                    ASSERT_EQ(by0, ay0) << "width " << width << " offset " << offset;
                    ASSERT_EQ(by1, ay1) << "width " << width << " offset " << offset;
                    ASSERT_EQ(buv, auv) << "width " << width << " offset " << offset;
                }
            }
        }
    });
}

// Rows of saturated colours only (every channel 0 or 255): the chroma sums reach their
// ends, where pure blue gives U = 256 before the clamp.
TEST(ColorKernels, RGBToNVRowPairOfSaturatedColours) {
    vtest::ForEachTarget([] {
        for (int32_t width : {64, 130, 258}) {
            for (bool vFirst : {false, true}) {
                auto rgb0 = vtest::RandomBytes<uint8_t>(3 * width, width + 7);
                auto rgb1 = vtest::RandomBytes<uint8_t>(3 * width, width + 8);
                for (size_t i = 0; i < rgb0.size(); ++i) {
                    rgb0[i] = rgb0[i] & 1 ? 255 : 0;
                    rgb1[i] = rgb1[i] & 1 ? 255 : 0;
                }
                // A pure blue block and a pure red block at the start.
                for (int32_t k = 0; k < 6; ++k) {
                    rgb0[k] = rgb1[k] = k % 3 == 2 ? 255 : 0;
                    rgb0[6 + k] = rgb1[6 + k] = k % 3 == 0 ? 255 : 0;
                }
                std::vector<uint8_t> ay0(width), ay1(width), auv(width), by0(width), by1(width), buv(width);
                RGBToNVRowPair(rgb0.data(), rgb1.data(), ay0.data(), ay1.data(), auv.data(), width, vFirst);
                RGBToNVRowPair_C(rgb0.data(), rgb1.data(), by0.data(), by1.data(), buv.data(), width, vFirst);
                ASSERT_EQ(by0, ay0) << "width " << width;
                ASSERT_EQ(by1, ay1) << "width " << width;
                ASSERT_EQ(buv, auv) << "width " << width;
                EXPECT_EQ(255, buv[vFirst ? 1 : 0]) << "pure blue: U clamped";
            }
        }
    });
}

TEST(ColorKernels, SwapRGB16RowMatchesReference) {
    vtest::ForEachTarget([] {
        for (size_t offset : {0, 2, 16, 34}) {
            for (int32_t count = 1; count <= 200; ++count) {
                const auto values = vtest::RandomBytes<uint16_t>(3 * count, count);
                OffsetRow src(6 * count, offset, 0);
                std::memcpy(src.data, values.data(), 6 * count);
                std::vector<uint16_t> a(3 * count + 1, 0xA5A5), b(a);
                SwapRGB16Row(reinterpret_cast<const uint16_t*>(src.data), a.data(), count);
                SwapRGB16Row_C(values.data(), b.data(), count);
                ASSERT_EQ(b, a) << "count " << count << " offset " << offset;
            }
        }
    });
}

}  // namespace
}  // namespace PLQ
