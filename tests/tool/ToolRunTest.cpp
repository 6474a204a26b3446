// The tool end to end: each algorithm and frame format it hands the library, the options
// that switch the library's diagnostics, and library failures reported by name.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "ToolFixture.h"

namespace tooltest {
namespace {

using varelo_tool::RgbImage;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

std::string Slurp(const std::string& path) {
    std::vector<unsigned char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct EndToEndCase {
    const char* algo;
    const char* format;
    const char* mode;  // RGB super-resolution only
    uint32_t scale;
    size_t bytesPerPixelX2;  // raw output frame bytes per output pixel, times two
};

class ToolEndToEnd : public ToolFixture, public ::testing::WithParamInterface<EndToEndCase> {};

// With the placeholder models under the bundled names (identities, RGB: nearest-neighbour
// 2x) the result must be the picture itself, up to the rounding of the colour conversions on
// the way in and out. A swapped chroma order, a wrong stride or scale would show as large
// differences.
TEST_P(ToolEndToEnd, ResultIsThePicture) {
    const EndToEndCase& c = GetParam();
    const uint32_t w = 512, h = 480;
    Picture("page.png", w, h);
    std::vector<std::string> args = {"-a",      c.algo, "-f",      c.format,   "page.png",           "-o",
                                     "out.png", "-r",   "out.raw", "--models", VARELO_TEST_MODEL_DIR};
    if (c.mode != nullptr) {
        args.insert(args.end(), {"-m", c.mode});
    }
    ProcessResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::string outSize = std::to_string(w * c.scale) + "x" + std::to_string(h * c.scale);
    EXPECT_NE(r.out.find("out.png (" + std::string(c.format) + " " + outSize + ")"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("median"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  model   "), std::string::npos) << r.out;

    RgbImage out = ReadImage(dir_.File("out.png"));
    ASSERT_EQ(out.width, w * c.scale);
    ASSERT_EQ(out.height, h * c.scale);
    Difference d = Compare(out, MakePicture(w, h), c.scale);
    EXPECT_LT(d.mean, 1.5) << "max " << d.max;
    EXPECT_LE(d.max, 12) << "mean " << d.mean;
    EXPECT_EQ(ReadBytes(dir_.File("out.raw")).size(),
              static_cast<size_t>(w) * c.scale * h * c.scale * c.bytesPerPixelX2 / 2);
}

INSTANTIATE_TEST_SUITE_P(
    AlgorithmsAndFormats, ToolEndToEnd,
    ::testing::Values(EndToEndCase{"text", "nv12", nullptr, 1, 3},
                      EndToEndCase{"text", "nv21", nullptr, 1, 3},
                      EndToEndCase{"moire", "nv12", nullptr, 1, 3},
                      EndToEndCase{"moire", "nv21", nullptr, 1, 3}, EndToEndCase{"rgb", "nv12", "quad", 2, 3},
                      EndToEndCase{"rgb", "nv21", "quad", 2, 3}, EndToEndCase{"rgb", "rgb16", "quad", 2, 12},
                      EndToEndCase{"rgb", "nv12", "remosaic", 2, 3}),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) {
        return std::string(info.param.algo) + "_" + info.param.format +
               (info.param.mode != nullptr ? std::string("_") + info.param.mode : std::string());
    });

using ToolRun = ToolFixture;

// A raw frame goes to the library byte for byte and comes back raw: text SR keeps chroma
// and changes luma by at most the identity placeholder's rounding. The camera host places the
// frames back to back in one pool, so a write outside the output frame shows up in the
// input frame's chroma, which is copied to the output: the sizes include frames whose last
// patch row or column is clamped into the border.
TEST_F(ToolRun, RawFrameInAndOut) {
    struct Size {
        uint32_t w, h;
    } sizes[] = {{480, 480}, {480, 464}, {640, 456}, {464, 480}};
    for (const Size& s : sizes) {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        SCOPED_TRACE(size);
        std::vector<unsigned char> frame(s.w * s.h * 3 / 2);
        for (size_t i = 0; i < frame.size(); ++i) {
            frame[i] = static_cast<unsigned char>((i * 7 + i / s.w * 3) & 0xFF);
        }
        ASSERT_TRUE(WriteBytes(dir_.File("in.nv21"), frame));
        ProcessResult r = Run({"-s", size, "in.nv21", "-r", "out.nv21", "--models", VARELO_TEST_MODEL_DIR});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(FileExists(dir_.File("in_text.png"))) << "default output beside the input";
        std::vector<unsigned char> out = ReadBytes(dir_.File("out.nv21"));
        ASSERT_EQ(out.size(), frame.size());
        const size_t luma = static_cast<size_t>(s.w) * s.h;
        int worstLuma = 0;
        for (size_t i = 0; i < luma; ++i) {
            worstLuma = std::max(worstLuma, std::abs(int(out[i]) - int(frame[i])));
        }
        EXPECT_LE(worstLuma, 1);
        auto firstChange = std::mismatch(frame.begin() + luma, frame.end(), out.begin() + luma).first;
        EXPECT_EQ(firstChange, frame.end())
            << "chroma changed from byte " << (firstChange - frame.begin()) << " of " << frame.size();
    }
}

TEST_F(ToolRun, JpegInput) {
    ASSERT_TRUE(WriteJpeg(MakePicture(512, 464), dir_.File("photo.jpg")));
    ProcessResult r = Run({"photo.jpg", "--models", VARELO_TEST_MODEL_DIR});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Difference d = Compare(ReadImage(dir_.File("photo_text.png")), MakePicture(512, 464));
    EXPECT_LT(d.mean, 3.0);
}

// Several frames, the trace file and the dumps: one AlgoProcess section per frame in a
// trace that is complete JSON, and the library's dumps in the directory given.
TEST_F(ToolRun, FramesTraceAndDumps) {
    Picture("page.png");
    ProcessResult r = Run({"-n", "3", "-t", "trace.json", "-d", "dumps", "page.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("3 frames"), std::string::npos) << r.out;
    std::regex timeLine("time +median [0-9.]+ ms, min [0-9.]+ ms, max [0-9.]+ ms per frame");
    EXPECT_TRUE(std::regex_search(r.out, timeLine)) << r.out;
    std::string trace = Slurp(dir_.File("trace.json"));
    EXPECT_EQ(Count(trace, "\"name\":\"__AlgoProcess__\""), 3u) << trace.substr(0, 400);
    EXPECT_EQ(trace.find_first_not_of(" \n"), trace.find('['));
    EXPECT_EQ(trace.find_last_not_of(" \n"), trace.rfind(']'));
    std::vector<std::string> dumps;
    {
        DIR* d = opendir(dir_.File("dumps").c_str());
        ASSERT_NE(d, nullptr);
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                dumps.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    EXPECT_FALSE(dumps.empty());
}

// Verbosity reaches the library's log filter; ANDROID_LOG_TAGS given by the user wins over
// the default but not over -v or -q.
TEST_F(ToolRun, Verbosity) {
    Picture("page.png");
    const std::string info = "algo process successed";
    const std::string debug = "Enter Func:";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool info, debug;
    } cases[] = {
        {{}, {"-ANDROID_LOG_TAGS"}, false, false},         {{"-v"}, {"-ANDROID_LOG_TAGS"}, true, false},
        {{"-v", "-v"}, {"-ANDROID_LOG_TAGS"}, true, true}, {{}, {"ANDROID_LOG_TAGS=*:I"}, true, false},
        {{"-q"}, {"ANDROID_LOG_TAGS=*:I"}, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"page.png", "-o", "out.png"});
        ProcessResult r = Run(args, c.env);
        SCOPED_TRACE(testing::PrintToString(args) + " " + testing::PrintToString(c.env));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find(info) != std::string::npos, c.info) << r.err.substr(0, 2000);
        EXPECT_EQ(r.err.find(debug) != std::string::npos, c.debug);
    }
}

// --models writes a temporary settings copy naming the directory (or its TextSR folder),
// runs with it and removes it again.
TEST_F(ToolRun, ModelDirectory) {
    Picture("page.png");
    std::vector<unsigned char> identity =
        ReadBytes(std::string(VARELO_SOURCE_DIR) + "/models/test/identity_1ch_fp.bin");
    ASSERT_FALSE(identity.empty());
    ASSERT_EQ(mkdir(dir_.File("mine").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir_.File("mine/TextSR").c_str(), 0777), 0);
    ASSERT_TRUE(WriteBytes(dir_.File("mine/TextSR/text_enhance_fp.bin"), identity));
    ASSERT_EQ(mkdir(dir_.File("flat").c_str(), 0777), 0);
    ASSERT_TRUE(WriteBytes(dir_.File("flat/text_enhance_fp.bin"), identity));
    for (const char* models : {"mine", "flat"}) {
        SCOPED_TRACE(models);
        std::vector<std::string> before = dir_.List();
        ProcessResult r = Run({"--models", models, "page.png", "-o", "out.png"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string expected = std::string(models) == "mine" ? dir_.File("mine/TextSR/text_enhance_fp.bin")
                                                             : dir_.File("flat/text_enhance_fp.bin");
        EXPECT_NE(r.out.find("model   " + expected + " (float)"), std::string::npos) << r.out;
        std::vector<std::string> after = dir_.List();
        after.erase(std::remove(after.begin(), after.end(), "out.png"), after.end());
        before.erase(std::remove(before.begin(), before.end(), "out.png"), before.end());
        EXPECT_EQ(after, before) << "the settings copy was left behind";
    }
}

// Failures inside the library: the code by name on the last line, exit 1, no output file.
TEST_F(ToolRun, LibraryFailuresNameTheCode) {
    Picture("page.png");
    ASSERT_EQ(mkdir(dir_.File("empty").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir_.File("failing").c_str(), 0777), 0);
    ASSERT_TRUE(WriteBytes(dir_.File("failing/text_enhance_fp.bin"),
                           ReadBytes(std::string(VARELO_SOURCE_DIR) + "/models/test/fail_run3.bin")));
    ASSERT_TRUE(WriteBytes(dir_.File("not-a-library.so"), {'x'}));
    struct Case {
        std::vector<std::string> args;
        std::string pattern;
    } cases[] = {
        {{"--config", "empty"},
         R"(^varelo: AlgoInit failed: 0x8000000E \(RC_InitFailed\); settings file '.*empty/textSRconfig.xml' does not exist$)"},
        {{"--models", "failing", "-n", "2"},
         R"(^varelo: AlgoProcess failed at frame [12]: 0x8[0-9A-F]{7} \(RC_\w+\)$)"},
        {{"--lib", "not-a-library.so"}, R"(^varelo: cannot load library 'not-a-library.so': )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"page.png", "-o", "out.png", "-r", "out.raw"});
        ProcessResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        std::vector<std::string> lines = r.ErrLines();
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_TRUE(std::regex_search(lines.back(), std::regex(c.pattern))) << lines.back();
        EXPECT_FALSE(FileExists(dir_.File("out.png")));
        EXPECT_FALSE(FileExists(dir_.File("out.raw")));
    }
}

}  // namespace
}  // namespace tooltest
