// What a user of an image tool expects of varelo: the picture format the output name says,
// standard output for "-", transparency resolved, any size of photo taken (padded and cropped
// through the library), --version, --quant, the network threads said, patch counts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "NetThreads.h"
#include "PatchCounter.h"
#include "Settings.h"
#include "StbImage.h"
#include "ToolFixture.h"

namespace tooltest {
namespace {

using varelo_tool::RgbImage;

std::string Slurp(const std::string& path) {
    std::vector<unsigned char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class ToolConventions : public ToolFixture {
  protected:
    ProcessResult RunTest(std::vector<std::string> args) {
        args.insert(args.end(), {"--models", VARELO_TEST_MODEL_DIR});
        return Run(args);
    }
};

TEST_F(ToolConventions, JpegByExtensionAndPngOnStandardOutput) {
    Picture("page.png");
    ProcessResult r = RunTest({"page.png", "-o", "out.JPG", "--quality", "95"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<unsigned char> jpeg = ReadBytes(dir_.File("out.JPG"));
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_LT(Compare(ReadImage(dir_.File("out.JPG")), MakePicture(512, 464)).mean, 3.0);
    // A lower quality gives a smaller file: --quality reaches the encoder.
    ASSERT_EQ(RunTest({"page.png", "-o", "low.jpeg", "--quality", "20"}).exitCode, 0);
    EXPECT_LT(ReadBytes(dir_.File("low.jpeg")).size(), jpeg.size());

    // "-": the PNG alone on standard output, the summary on standard error, no file "-".
    r = RunTest({"page.png", "-o", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(FileExists(dir_.File("-")));
    ASSERT_GE(r.out.size(), 8u);
    EXPECT_EQ(r.out.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0);
    RgbImage fromStdout;
    std::string error;
    ASSERT_TRUE(varelo_tool::DecodeImage(std::vector<uint8_t>(r.out.begin(), r.out.end()), "stdout",
                                         fromStdout, error))
        << error;
    EXPECT_LT(Compare(fromStdout, MakePicture(512, 464)).mean, 1.5);
    EXPECT_NE(r.err.find("  output  - (nv12 512x464)"), std::string::npos) << r.err;
}

// The hidden colour under transparent pixels must not show: they come out white, opaque ones
// as they are, and stderr says so.
TEST_F(ToolConventions, TransparencyOverWhite) {
    const uint32_t w = 512, h = 464;
    const RgbImage picture = MakePicture(w, h);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        const bool clear = (i % w) < w / 2;  // left half transparent, its colour pure red
        rgba[i * 4 + 0] = clear ? 255 : picture.pixels[i * 3 + 0];
        rgba[i * 4 + 1] = clear ? 0 : picture.pixels[i * 3 + 1];
        rgba[i * 4 + 2] = clear ? 0 : picture.pixels[i * 3 + 2];
        rgba[i * 4 + 3] = clear ? 0 : 255;
    }
    ASSERT_NE(stbi_write_png(dir_.File("clear.png").c_str(), static_cast<int>(w), static_cast<int>(h), 4,
                             rgba.data(), static_cast<int>(w * 4)),
              0);
    ProcessResult r = RunTest({"clear.png", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("varelo: 'clear.png' has transparent pixels: composited over white"),
              std::string::npos)
        << r.err;
    const RgbImage out = ReadImage(dir_.File("out.png"));
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    RgbImage expected = picture;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        if ((i % w) < w / 2) {
            expected.pixels[i * 3] = expected.pixels[i * 3 + 1] = expected.pixels[i * 3 + 2] = 255;
        }
    }
    const Difference d = Compare(out, expected);
    EXPECT_LT(d.mean, 1.5);
    EXPECT_LE(d.max, 12);
}

// An odd and a small image go through the library in a padded frame and come back at their
// own size (twice it for rgb), equal to the picture through the identity models; the raw
// frame is the padded one; --strict refuses instead.
TEST_F(ToolConventions, OddAndSmallImagesArePaddedAndCropped) {
    struct Case {
        const char* algo;
        uint32_t w, h, scale;
        const char* frame;  // the padded frame the library got
    } cases[] = {
        {"text", 513, 465, 1, "514x466"}, {"rgb", 301, 201, 2, "456x456"}, {"moire", 1, 1, 1, "456x456"}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        SCOPED_TRACE(std::string(c.algo) + " " + size);
        Picture("in.png", c.w, c.h);
        ProcessResult r =
            RunTest({"-a", c.algo, "in.png", "-o", "out.png", "-r", "out.nv12", "--compare", "c.png"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string result = std::to_string(c.w * c.scale) + "x" + std::to_string(c.h * c.scale);
        EXPECT_NE(r.err.find("varelo: 'in.png' is " + size + ": mirror-padded to a " + c.frame +
                             " frame, the result cropped to " + result),
                  std::string::npos)
            << r.err;
        const RgbImage out = ReadImage(dir_.File("out.png"));
        ASSERT_EQ(out.width, c.w * c.scale);
        ASSERT_EQ(out.height, c.h * c.scale);
        const Difference d = Compare(out, MakePicture(c.w, c.h), c.scale);
        EXPECT_LT(d.mean, 2.0) << "max " << d.max;
        const RgbImage compare = ReadImage(dir_.File("c.png"));
        EXPECT_EQ(compare.width, 2 * c.w * c.scale);
        EXPECT_EQ(compare.height, c.h * c.scale);
        uint32_t fw = 0, fh = 0;
        ASSERT_TRUE(varelo_tool::ParseSize(c.frame, fw, fh));
        EXPECT_EQ(ReadBytes(dir_.File("out.nv12")).size(), size_t{fw} * c.scale * fh * c.scale * 3 / 2);

        r = RunTest({"-a", c.algo, "--strict", "in.png", "-o", "strict.png"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(FileExists(dir_.File("strict.png")));
    }
}

TEST_F(ToolConventions, VersionAndHelp) {
    ProcessResult r = Run({"--version"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(r.out.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("varelo ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("libVareloAlgo textsr solve multi-shadow (", 0), 0u) << lines[1];

    r = Run({"--version", "--lib", "nothere.so"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot load library 'nothere.so'"), std::string::npos) << r.err;

    r = Run({"--help"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("all\n                         usable CPUs, " +
                         std::to_string(varelo_tool::UsableCpus()) + " here"),
              std::string::npos)
        << r.out;
}

// --quant runs the 8-bit model through a settings copy, and removes the copy.
TEST_F(ToolConventions, QuantisedModel) {
    Picture("page.png");
    std::vector<std::string> before = dir_.List();
    ProcessResult r = RunTest({"--quant", "page.png", "-o", "out.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("/TextSR/text_enhance_quant.bin (quantised)"), std::string::npos) << r.out;
    EXPECT_LT(Compare(ReadImage(dir_.File("out.png")), MakePicture(512, 464)).mean, 2.0);
    std::vector<std::string> after = dir_.List();
    before.push_back("out.png");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before) << "the settings copy or the trace was left behind";
}

// The summary and the JSON say the threads; --threads reaches the adapter.
TEST_F(ToolConventions, NetworkThreads) {
    Picture("page.png");
    ProcessResult r = Run({"page.png", "-o", "out.png", "--threads", "3", "--json", "run.json", "--models",
                           VARELO_TEST_MODEL_DIR},
                          {"ANDROID_LOG_TAGS=*:S QeNNAdapter:I"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("  threads 3 network threads (--threads)"), std::string::npos) << r.out;
    EXPECT_NE(Slurp(dir_.File("run.json")).find("\"threads\": 3,"), std::string::npos);
    EXPECT_NE(r.err.find("the networks run on 3 threads"), std::string::npos) << r.err;

    r = Run({"page.png", "-o", "out.png", "--models", VARELO_TEST_MODEL_DIR}, {"-VARELO_NN_THREADS"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const int cpus = varelo_tool::UsableCpus();
    EXPECT_NE(r.out.find("  threads " + std::to_string(cpus) + " network thread" + (cpus == 1 ? "" : "s") +
                         " (all usable CPUs)"),
              std::string::npos)
        << r.out;
}

// The patch count shown within a long frame is the engine's own: one "__PostProcess"
// section per patch, as many as the tiling gives for the frame.
TEST_F(ToolConventions, PatchCountMatchesTheEngine) {
    struct Size {
        uint32_t w, h;
    } sizes[] = {{512, 464}, {1000, 460}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Picture("page.png", s.w, s.h);
        ProcessResult r = RunTest({"page.png", "-o", "out.png", "-n", "2", "-t", "trace.json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const int perFrame = varelo_tool::PatchesPerFrame(s.w, s.h, 488, 488, 32, 32);
        EXPECT_EQ(varelo_tool::PatchCounter(dir_.File("trace.json")).Count(), 2 * perFrame);
        EXPECT_EQ(Count(Slurp(dir_.File("trace.json")), "\"name\":\"__PostProcess\""), size_t(2 * perFrame));
    }
}

// The settings copy of --quant switches every RGB mode to its 8-bit model, and text's switch.
TEST(QuantSettings, EveryModeNamesItsQuantisedModel) {
    using varelo_tool::Algo;
    using varelo_tool::TeleMode;
    const std::string config = std::string(VARELO_BINARY_DIR) + "/config/";
    struct Case {
        Algo algo;
        TeleMode mode;
        const char* model;
    } cases[] = {{Algo::kText, TeleMode::kQuad, "text_enhance_quant.bin"},
                 {Algo::kRgb, TeleMode::kQuad, "rgb_superResolution_quant.bin"},
                 {Algo::kRgb, TeleMode::kRemosaic, "rgb_superResolution_tele_remosaic_quant.bin"}};
    TempDir tmp;
    ASSERT_EQ(setenv("TMPDIR", tmp.Path().c_str(), 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        varelo_tool::SettingsCopy copy;
        std::string error;
        ASSERT_TRUE(copy.Create(c.algo, config, "", true, error)) << error;
        varelo_tool::ModelInfo info;
        ASSERT_TRUE(varelo_tool::ReadModelInfo(copy.Dir() + varelo_tool::SettingsFileName(c.algo), c.algo,
                                               c.mode, info, error))
            << error;
        EXPECT_TRUE(info.quantised);
        EXPECT_EQ(info.name, c.model);
        varelo_tool::ModelInfo original;
        ASSERT_TRUE(varelo_tool::ReadModelInfo(config + varelo_tool::SettingsFileName(c.algo), c.algo, c.mode,
                                               original, error));
        EXPECT_EQ(info.dir, original.dir) << "the models stay where the settings name them";
    }
    unsetenv("TMPDIR");
}

TEST(PatchCounter, CountsCompleteEventsAsTheyArrive) {
    // The tiling's worked example: 512 x 512 in 288 x 288 patches is 3 x 3.
    EXPECT_EQ(varelo_tool::PatchesPerFrame(512, 512, 288, 288, 32, 32), 9);
    // A padded frame as wide as the patch still steps twice, both patches at 0.
    EXPECT_EQ(varelo_tool::PatchesPerFrame(456, 456, 488, 488, 32, 32), 4);
    EXPECT_EQ(varelo_tool::PatchesPerFrame(4000, 3000, 488, 488, 32, 32), 9 * 7);

    TempDir dir;
    const std::string file = dir.File("trace.json");
    const std::string patch = "{\"ph\":\"B\",\"name\":\"__PostProcess\",\"pid\":1,\"tid\":2,\"ts\":3.000}";
    const std::string other = "{\"ph\":\"B\",\"name\":\"__PreProcess\",\"pid\":1,\"tid\":2,\"ts\":3.000}";
    varelo_tool::PatchCounter counter(file);
    EXPECT_EQ(counter.Count(), 0) << "no file yet";
    std::string text = "[\n" + patch + ",\n" + other + ",\n" + patch.substr(0, 20);
    ASSERT_TRUE(WriteBytes(file, std::vector<unsigned char>(text.begin(), text.end())));
    EXPECT_EQ(counter.Count(), 1) << "an event cut off is not counted yet";
    text += patch.substr(20) + ",\n{\"ph\":\"E\",\"pid\":1,\"tid\":2,\"ts\":4.000}";
    ASSERT_TRUE(WriteBytes(file, std::vector<unsigned char>(text.begin(), text.end())));
    EXPECT_EQ(counter.Count(), 2);
    EXPECT_EQ(counter.Count(), 2) << "counted once";
}

}  // namespace
}  // namespace tooltest
