/*
 * Checks PLQ::WriteFile and PLQ::WriteBufToFile against real files in a temporary directory that
 * the fixture makes for each test and removes afterwards. Depending on the case, the tests compare
 * the return code, the bytes on disk and the captured log lines, so a refused call must also leave
 * no file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "util/FileIO.h"
#include "util/ResultCode.h"

namespace {

class FileIOTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/varelo_fileio_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    static bool Exists(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0;
    }
    // A file that cannot be opened also reads as an empty string; a size of 0 proves an empty file
    // only together with Exists.
    static std::string Read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir;
};

TEST_F(FileIOTest, WriteFileRefusesRelativePathsAndCreatesNothing) {
    const char data[] = "abc";
    // The first path would resolve to /tmp/escaped.bin, outside the test directory. The others
    // contain "./" at the middle and at the start.
    for (std::string path : {dir + "/../escaped.bin", dir + "/./here.bin", std::string("./here.bin")}) {
        vtest::LogCapture cap;
        EXPECT_EQ(PLQ::WriteFile(path.c_str(), data, 3), PLQ::RC_OpenFailed) << path;
        EXPECT_TRUE(cap.HasLine("IsRelativePath", "it is not absulate path", 6));
        EXPECT_TRUE(cap.HasLine("WriteFile", "file " + path + " is Relative path", 6));
    }
    EXPECT_FALSE(Exists("/tmp/escaped.bin"));
    EXPECT_FALSE(Exists(dir + "/here.bin"));
    EXPECT_EQ(PLQ::WriteFile(nullptr, data, 3), PLQ::RC_OpenFailed);
}

TEST_F(FileIOTest, WriteFileReplacesAndAcceptsEmpty) {
    std::string p = dir + "/out.bin";
    EXPECT_EQ(PLQ::WriteFile(p.c_str(), "first content", 13), 0u);
    // The second text is shorter on purpose: without truncation the file would read
    // "secondcontent".
    EXPECT_EQ(PLQ::WriteFile(p.c_str(), "second", 6), 0u);
    EXPECT_EQ(Read(p), "second");
    std::string e = dir + "/empty.bin";
    EXPECT_EQ(PLQ::WriteFile(e.c_str(), "", 0), 0u);
    EXPECT_TRUE(Exists(e));
    EXPECT_EQ(Read(e).size(), 0u);
}

TEST_F(FileIOTest, WriteFileMissingDirectoryIsOpenFailed) {
    vtest::LogCapture cap;
    // The parent directory does not exist and WriteFile does not create it; the log line carries
    // the system's error text.
    std::string p = dir + "/missing/out.bin";
    EXPECT_EQ(PLQ::WriteFile(p.c_str(), "x", 1), PLQ::RC_OpenFailed);
    EXPECT_TRUE(cap.HasLine("WriteFile", "open file[" + p + "] Error:No such file or directory!", 6));
}

TEST_F(FileIOTest, WriteBufToFileSizes) {
    std::vector<unsigned char> frame(64, 7);
    struct Case {
        int32_t h, stride;
        // Expected size is h * stride * 3 / 2, rounded down: 3 * 5 = 15 gives 22, 4 * 8 = 32 gives
        // 48. A height of 0 gives 0 bytes.
        size_t bytes;
    } cases[] = {{3, 5, 22}, {4, 8, 48}, {0, 8, 0}};
    for (const auto& c : cases) {
        std::string p = dir + "/f_" + std::to_string(c.h) + "_" + std::to_string(c.stride) + ".yuv";
        // The width of 99 exceeds both strides and still leaves the size unchanged, as only height
        // and stride count.
        EXPECT_EQ(PLQ::WriteBufToFile(frame.data(), 99, c.h, c.stride, p.c_str(), 0, true), 0u);
        EXPECT_EQ(Read(p).size(), c.bytes) << p;
    }
    std::string a = dir + "/append.yuv";
    PLQ::WriteBufToFile(frame.data(), 5, 3, 5, a.c_str(), 0, true);
    // A 1 in the sixth argument appends, giving 22 + 22 = 44 bytes; the 0 below starts the file
    // again at 22.
    PLQ::WriteBufToFile(frame.data(), 5, 3, 5, a.c_str(), 1, true);
    EXPECT_EQ(Read(a).size(), 44u);
    PLQ::WriteBufToFile(frame.data(), 5, 3, 5, a.c_str(), 0, true);
    EXPECT_EQ(Read(a).size(), 22u);
}

TEST_F(FileIOTest, WriteBufToFileNullDisabledAndUnopenable) {
    std::string p = dir + "/null.yuv";
    vtest::LogCapture cap;
    // A null buffer is logged but returns 0, the same code as a successful write, and no file is
    // created.
    EXPECT_EQ(PLQ::WriteBufToFile(nullptr, 4, 4, 4, p.c_str(), 0, true), 0u);
    EXPECT_TRUE(cap.HasLine("WriteBufToFile", "buf = (nil)", 4));
    EXPECT_FALSE(Exists(p));

    cap.Clear();
    unsigned char b[32] = {};
    // With the last argument false the call returns 1 before it logs or opens anything.
    EXPECT_EQ(PLQ::WriteBufToFile(b, 4, 4, 4, p.c_str(), 0, false), 1u);
    EXPECT_EQ(cap.Lines().size(), 0u);
    EXPECT_FALSE(Exists(p));

    std::string bad = dir + "/missing/x.yuv";
    EXPECT_EQ(PLQ::WriteBufToFile(b, 4, 4, 4, bad.c_str(), 0, true), PLQ::RC_OpenFailed);
    EXPECT_TRUE(cap.HasLine("WriteBufToFile", bad + " open error!", 6));
}

}  // namespace
