/*
 * Checks the bounds-checked memory and formatting functions for their return codes and for what
 * they leave in the destination. Buffers start with a known fill, so a test can tell bytes that
 * were cleared or written from bytes that were never touched, including those past the stated
 * destination size. The failure behaviour differs by function: memcpy_s clears, memset_s fills
 * what fits, and snprintf_s cuts the text or leaves an empty string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/SecureFunc.h"

namespace {

struct Buf {
    unsigned char d[16];
    // 0xAB differs from 0 and from the values the tests write, so any write shows up in Untouched.
    Buf() { std::memset(d, 0xAB, sizeof(d)); }
    bool AllZero(size_t n) const {
        for (size_t i = 0; i < n; ++i) {
            if (d[i] != 0)
                return false;
        }
        return true;
    }
    bool Untouched(size_t from, size_t to) const {
        for (size_t i = from; i < to; ++i) {
            if (d[i] != 0xAB)
                return false;
        }
        return true;
    }
};

TEST(MemcpyS, CopiesDisjointRanges) {
    Buf b;
    const char src[] = "abcdefgh";
    EXPECT_EQ(memcpy_s(b.d, 8, src, 8), 0);
    EXPECT_EQ(std::memcmp(b.d, src, 8), 0);
    EXPECT_TRUE(b.Untouched(8, 16));
}

TEST(MemcpyS, ErrorTable) {
    // Nine elements, so that the count of 9 stays within the source.
    const unsigned char src[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    enum Expect { kUntouched, kCleared };
    struct Case {
        const char* what;
        size_t destMax;
        // With dest+2 and count 4 the source covers bytes 2 to 5 and the destination 0 to 3, so
        // they share bytes 2 and 3. The identical pointer is accepted as a copy with nothing to
        // do.
        int srcKind;  // 0 src, 1 null, 2 dest+2, 3 dest itself
        size_t count;
        // The codes that go with a cleared destination are 128 above the plain ones: a null source
        // gives 150 = 22 + 128, and a null destination, where nothing can be cleared, gives 22.
        errno_t result;
        Expect dest;
    } cases[] = {
        {"count above destMax", 8, 0, 9, 162, kCleared},
        {"overlap", 8, 2, 4, 182, kCleared},
        {"same pointer", 8, 3, 4, 0, kUntouched},
        {"destMax 0", 0, 0, 0, 34, kUntouched},
        {"destMax too large", 0x80000000u, 0, 4, 34, kUntouched},
        {"null source", 8, 1, 4, 150, kCleared},
        {"count 0", 8, 0, 0, 0, kUntouched},
    };
    for (const auto& c : cases) {
        Buf b;
        const void* s = c.srcKind == 0   ? static_cast<const void*>(src)
                        : c.srcKind == 1 ? nullptr
                        : c.srcKind == 2 ? static_cast<const void*>(b.d + 2)
                                         : static_cast<const void*>(b.d);
        EXPECT_EQ(memcpy_s(b.d, c.destMax, s, c.count), c.result) << c.what;
        if (c.dest == kCleared) {
            // Clearing covers all of destMax, not just count bytes, and stops there: bytes 8 to 15
            // keep their fill.
            EXPECT_TRUE(b.AllZero(8)) << c.what;
            EXPECT_TRUE(b.Untouched(8, 16)) << c.what;
        } else {
            EXPECT_TRUE(b.Untouched(0, 16)) << c.what;
        }
    }
    EXPECT_EQ(memcpy_s(nullptr, 8, src, 4), 22);
}

TEST(MemsetS, Table) {
    Buf b;
    EXPECT_EQ(memset_s(b.d, 16, 0, 16), 0);
    EXPECT_TRUE(b.AllZero(16));

    Buf c;
    // Unlike memcpy_s, a count above the size still fills the 4 bytes that fit, and reports 162.
    EXPECT_EQ(memset_s(c.d, 4, 7, 6), 162);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.d[i], 7);
    EXPECT_TRUE(c.Untouched(4, 16));

    Buf d;
    EXPECT_EQ(memset_s(d.d, 0, 7, 0), 0) << "count 0 fits a destination of size 0";
    EXPECT_EQ(memset_s(d.d, 0, 7, 1), 34);
    EXPECT_EQ(memset_s(d.d, 0x80000000u, 7, 1), 34);
    EXPECT_EQ(memset_s(nullptr, 4, 7, 1), 22);
    EXPECT_TRUE(d.Untouched(0, 16));
}

TEST(SnprintfS, FitsAndCounts) {
    char b[64];
    // The result is the length without the terminator: "x-42-0x1234" has 11 characters.
    EXPECT_EQ(snprintf_s(b, sizeof(b), sizeof(b) - 1, "%s-%d-%p", "x", 42, reinterpret_cast<void*>(0x1234)),
              11);
    EXPECT_STREQ(b, "x-42-0x1234");
    EXPECT_EQ(snprintf_s(b, sizeof(b), 10, "%hx %.2f", static_cast<unsigned short>(0x0B00), 1.5), 8);
    EXPECT_STREQ(b, "b00 1.50");
}

TEST(SnprintfS, CutAtCountReturnsMinusOne) {
    char b[256];
    std::string longText(300, 'z');
    // The third argument limits the characters, terminator excluded: 255 characters and the
    // terminator exactly fill the 256 bytes.
    EXPECT_EQ(snprintf_s(b, 256, 255, "%s", longText.c_str()), -1);
    EXPECT_EQ(std::strlen(b), 255u);
    EXPECT_EQ(std::string(b), longText.substr(0, 255));
}

TEST(VsnprintfS, OverflowOfDestMaxLeavesEmptyString) {
    char b[16];
    std::memset(b, 'q', sizeof(b));
    // A count of 16 permits 16 characters plus a terminator, 17 bytes in a buffer of 16. The text
    // is then dropped entirely instead of being cut, although the return value is -1 in both
    // cases.
    EXPECT_EQ(snprintf_s(b, 16, 16, "%s", "01234567890123456789"), -1);
    EXPECT_STREQ(b, "");
}

TEST(VsnprintfS, InvalidArguments) {
    char b[8] = "keep";
    // An oversized count is refused, but the destination is still made an empty string because its
    // size is usable.
    EXPECT_EQ(snprintf_s(b, 8, 0x7FFFFFFFu, "%d", 1), -1);
    EXPECT_STREQ(b, "");
    std::strcpy(b, "keep");
    EXPECT_EQ(snprintf_s(b, 0, 4, "%d", 1), -1);
    EXPECT_STREQ(b, "keep") << "destMax 0 must not be written";
    EXPECT_EQ(snprintf_s(nullptr, 8, 4, "%d", 1), -1);
}

}  // namespace
