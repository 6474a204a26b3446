// The plan of the quantised conversion: its 256 results, and integer parameters that give
// every one of them, searched once per zero point and scale.
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "nn/PatchKernels.h"
#include "nn/PatchSampleMath.h"

namespace PLQ {

namespace {

// clamp(v >> shift, 0, 255) as the vector form computes it: an arithmetic shift of an int32,
// then the saturating narrowing.
uint8_t AffineSample(int64_t v, int32_t shift) {
    const int64_t r = v >> shift;
    return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// Whether mul and add reproduce the table with every intermediate inside int32.
bool AffineMatches(const uint8_t* table, int64_t mul, int64_t add, int32_t shift) {
    constexpr int64_t kLimit = int64_t{1} << 31;
    for (int32_t q = 0; q < 256; ++q) {
        const int64_t v = q * mul + add;
        if (v >= kLimit || v < -kLimit || AffineSample(v, shift) != table[q]) {
            return false;
        }
    }
    return true;
}

// For one multiplier, the additive constants that keep every result in its interval
// [L·2^shift, (L + 1)·2^shift) (unbounded below for 0 and above for 255); false when none.
bool AddRange(const uint8_t* table, int64_t mul, int32_t shift, int64_t& add) {
    const int64_t one = int64_t{1} << shift;
    int64_t lo = INT64_MIN / 4, hi = INT64_MAX / 4;
    for (int32_t q = 0; q < 256; ++q) {
        const int64_t base = q * mul;
        if (table[q] > 0) {
            const int64_t need = table[q] * one - base;
            lo = need > lo ? need : lo;
        }
        if (table[q] < 255) {
            const int64_t allow = (table[q] + 1) * one - 1 - base;
            hi = allow < hi ? allow : hi;
        }
        if (lo > hi) {
            return false;
        }
    }
    add = lo > INT64_MIN / 4 ? lo : (hi < INT64_MAX / 4 ? hi : 0);
    return true;
}

}  // namespace

QuantConvPlan MakeQuantConvPlan(int32_t zeroPoint, float scale) {
    QuantConvPlan plan;
    plan.zeroPoint = zeroPoint;
    plan.scale = scale;
    bool identity = true;
    for (int32_t q = 0; q < 256; ++q) {
        const float value = scale * static_cast<float>(zeroPoint + q);
        plan.table[q] = ConvSample<uint8_t>(value, kFullScaleU8);
        identity = identity && plan.table[q] == q;
    }
    if (identity) {
        plan.kind = QuantConvPlan::kCopy;
        return plan;
    }
    // Slope per step of q in output units; the table is its floor up to rounding, so the
    // multiplier lies near slope × 2^shift. Finer shifts first, a few multipliers around it.
    const double slope = 255.0 * static_cast<double>(scale);
    if (!std::isfinite(slope)) {
        return plan;
    }
    for (int32_t shift = 20; shift >= 8; shift -= 4) {
        const double center = std::nearbyint(slope * static_cast<double>(int64_t{1} << shift));
        if (std::fabs(center) > 1.0e8) {
            continue;
        }
        for (int32_t d = 0; d <= 64; ++d) {
            for (int32_t sign : {1, -1}) {
                const int64_t mul = static_cast<int64_t>(center) + sign * d;
                int64_t add = 0;
                if (AddRange(plan.table, mul, shift, add) && AffineMatches(plan.table, mul, add, shift)) {
                    plan.kind = QuantConvPlan::kAffine;
                    plan.mul = static_cast<int32_t>(mul);
                    plan.add = static_cast<int32_t>(add);
                    plan.shift = shift;
                    return plan;
                }
                if (d == 0) {
                    break;
                }
            }
        }
    }
    return plan;
}

}  // namespace PLQ
