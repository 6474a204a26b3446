// The vectorised colour row kernels against their plain references, on random data with
// widths that hit every vector width and every tail, for every compiled SIMD target.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ColorTestUtil.h"
#include "color/ColorRows.h"

namespace PLQ {
namespace {

constexpr uint8_t kUnwritten = 0xA5;

TEST(ColorKernels, NVToRGBRowPairMatchesReference) {
    vtest::ForEachTarget([] {
        for (int32_t width = 2; width <= 140; width += 2) {
            for (bool vFirst : {false, true}) {
                const auto y0 = vtest::RandomBytes<uint8_t>(width, width);
                const auto y1 = vtest::RandomBytes<uint8_t>(width, width + 1);
                const auto uv = vtest::RandomBytes<uint8_t>(width, width + 2);
                // One byte more than the rows hold, to see that nothing is written past them.
                std::vector<uint8_t> a0(3 * width + 1, kUnwritten), a1(a0), b0(a0), b1(a0);
                NVToRGBRowPair(y0.data(), y1.data(), uv.data(), a0.data(), a1.data(), width, vFirst);
                NVToRGBRowPair_C(y0.data(), y1.data(), uv.data(), b0.data(), b1.data(), width, vFirst);
                ASSERT_EQ(b0, a0) << "width " << width << " vFirst " << vFirst;
                ASSERT_EQ(b1, a1) << "width " << width << " vFirst " << vFirst;
                ASSERT_EQ(kUnwritten, a0.back());
            }
        }
    });
}

TEST(ColorKernels, RGBToNVRowPairMatchesReference) {
    vtest::ForEachTarget([] {
        for (int32_t width = 2; width <= 140; width += 2) {
            for (bool vFirst : {false, true}) {
                const auto rgb0 = vtest::RandomBytes<uint8_t>(3 * width, width);
                const auto rgb1 = vtest::RandomBytes<uint8_t>(3 * width, width + 1);
                std::vector<uint8_t> ay0(width + 1, kUnwritten), ay1(ay0), auv(ay0), by0(ay0), by1(ay0),
                    buv(ay0);
                RGBToNVRowPair(rgb0.data(), rgb1.data(), ay0.data(), ay1.data(), auv.data(), width, vFirst);
                RGBToNVRowPair_C(rgb0.data(), rgb1.data(), by0.data(), by1.data(), buv.data(), width, vFirst);
                ASSERT_EQ(by0, ay0) << "width " << width;
                ASSERT_EQ(by1, ay1) << "width " << width;
                ASSERT_EQ(buv, auv) << "width " << width;
                ASSERT_EQ(kUnwritten, ay0.back());
                ASSERT_EQ(kUnwritten, auv.back());
            }
        }
    });
}

TEST(ColorKernels, SwapRGB16RowMatchesReference) {
    vtest::ForEachTarget([] {
        for (int32_t count = 1; count <= 70; ++count) {
            const auto src = vtest::RandomBytes<uint16_t>(3 * count, count);
            std::vector<uint16_t> a(3 * count + 1, 0xA5A5), b(a);
            SwapRGB16Row(src.data(), a.data(), count);
            SwapRGB16Row_C(src.data(), b.data(), count);
            ASSERT_EQ(b, a) << "count " << count;
        }
    });
}

}  // namespace
}  // namespace PLQ
