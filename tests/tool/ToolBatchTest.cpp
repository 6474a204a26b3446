// The tool over several images, its before/after pictures, figures and JSON results, and what
// a plain run prints.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "ImageScale.h"
#include "ToolFixture.h"

namespace tooltest {
namespace {

using nlohmann::json;
using varelo_tool::RgbImage;

json ReadJson(const std::string& path) {
    std::vector<unsigned char> bytes = ReadBytes(path);
    return json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

// The pixels of columns [x0, x0 + width) of `image`.
RgbImage Columns(const RgbImage& image, uint32_t x0, uint32_t width) {
    RgbImage part;
    part.width = width;
    part.height = image.height;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels.data() + (static_cast<size_t>(y) * image.width + x0) * 3;
        part.pixels.insert(part.pixels.end(), row, row + width * 3);
    }
    return part;
}

using ToolBatch = ToolFixture;

// A folder with a corrupt file among good ones of two sizes: the corrupt one is reported and
// the others are written; the exit code says something failed; the handle serves the images
// of one size and a new one is made for the other; the JSON holds every image.
TEST_F(ToolBatch, CorruptFileAmongGoodOnes) {
    ASSERT_EQ(mkdir(dir_.File("shots").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir_.File("refs").c_str(), 0777), 0);
    Picture("shots/a.png", 512, 464);
    Picture("shots/b.png", 512, 464);
    std::vector<unsigned char> png = ReadBytes(Picture("shots/d.png", 480, 480));
    png.resize(png.size() / 2);
    ASSERT_TRUE(WriteBytes(dir_.File("shots/c.png"), png));
    ASSERT_TRUE(WriteBytes(dir_.File("shots/notes.txt"), {'x'}));
    for (const char* name : {"a.png", "b.png", "d.png"}) {
        ASSERT_TRUE(WriteBytes(dir_.File(std::string("refs/") + name),
                               ReadBytes(dir_.File(std::string("shots/") + name))));
    }

    ProcessResult r = Run({"shots", "-o", "out", "--reference", "refs", "--json", "results.json", "--models",
                           VARELO_TEST_MODEL_DIR});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The references are looked up before anything runs (c's is missing), then one plain
    // line per image on stderr (it is no terminal here), the table on stdout.
    std::vector<std::string> lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 5u) << r.err;
    EXPECT_EQ(lines[0], "varelo: warning: no reference for 'shots/c.png' in 'refs': it runs unmeasured");
    EXPECT_EQ(lines[1].rfind("varelo: [1/4] shots/a.png -> out/a_text.png, ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[3].rfind("varelo: [3/4] cannot decode 'shots/c.png'", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("varelo: [4/4] shots/d.png -> out/d_text.png, ", 0), 0u) << lines[4];
    EXPECT_NE(r.out.find("4 images, 3 done, 1 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex(R"(\n  shots/c\.png +- +- +- +- .*cannot decode 'shots/c\.png')")))
        << "no output written for the corrupt file: " << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\n +mean of 3 +[0-9.]+ +[0-9.]+ +0\.9[0-9]{3} +)")))
        << r.out;
    for (const char* name : {"a_text.png", "b_text.png", "d_text.png"}) {
        RgbImage out = ReadImage(dir_.File(std::string("out/") + name));
        EXPECT_GT(out.width, 0u) << name;
    }
    EXPECT_FALSE(FileExists(dir_.File("out/c_text.png")));

    json doc = ReadJson(dir_.File("results.json"));
    ASSERT_TRUE(doc.is_object()) << "not JSON";
    EXPECT_EQ(doc["algo"], "text");
    EXPECT_EQ(doc["format"], "nv12");
    ASSERT_TRUE(doc["model"].is_object());
    EXPECT_EQ(doc["model"]["quantised"], false);
    const json& images = doc["images"];
    ASSERT_EQ(images.size(), 4u);
    const char* inputs[] = {"shots/a.png", "shots/b.png", "shots/c.png", "shots/d.png"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(inputs[i]);
        const json& im = images[i];
        EXPECT_EQ(im["input"], inputs[i]);
        if (i == 2) {
            EXPECT_EQ(im["ok"], false);
            EXPECT_NE(im["error"].get<std::string>().find("cannot decode"), std::string::npos);
            EXPECT_TRUE(im["resultCode"].is_null()) << "the library never saw it";
            EXPECT_TRUE(im["output"].is_null());
            EXPECT_TRUE(im["metrics"].is_null());
            continue;
        }
        EXPECT_EQ(im["ok"], true);
        EXPECT_TRUE(im["error"].is_null());
        EXPECT_EQ(im["resultCode"], 0);
        EXPECT_EQ(im["resultName"], "RC_OK");
        const uint32_t w = i == 3 ? 480 : 512, h = i == 3 ? 480 : 464;
        EXPECT_EQ(im["inputFrame"]["width"], w);
        EXPECT_EQ(im["outputFrame"]["height"], h);
        EXPECT_EQ(im["timeMs"]["frames"].size(), 1u);
        EXPECT_GT(im["timeMs"]["median"].get<double>(), 0);
        // A new handle for the first image and for the new size, none for b.
        EXPECT_EQ(im["initMs"].is_null(), i == 1);
        const json& m = im["metrics"];
        ASSERT_TRUE(m.is_object());
        EXPECT_EQ(m["baselineKind"], "input");
        // The identity model: the output is the input frame, up to rounding, measured against
        // the picture before its 4:2:0 conversion.
        EXPECT_GT(m["output"]["psnr"].get<double>(), 35);
        EXPECT_NEAR(m["output"]["psnr"].get<double>(), m["baseline"]["psnr"].get<double>(), 1.0);
        EXPECT_GT(m["output"]["ssim"].get<double>(), 0.95);
        EXPECT_LE(m["output"]["ssim"].get<double>(), 1.0);
    }
    EXPECT_EQ(doc["summary"]["images"], 4);
    EXPECT_EQ(doc["summary"]["failed"], 1);
    EXPECT_EQ(doc["summary"]["handles"], 2);
    EXPECT_EQ(doc["summary"]["measured"], 3);
    const double mean = (images[0]["metrics"]["output"]["psnr"].get<double>() +
                         images[1]["metrics"]["output"]["psnr"].get<double>() +
                         images[3]["metrics"]["output"]["psnr"].get<double>()) /
                        3;
    EXPECT_NEAR(doc["summary"]["mean"]["psnr"].get<double>(), mean, 1e-9);

    // A second run into the same folder leaves the first run's results alone as inputs.
    ProcessResult again = Run({"shots", "-o", "shots"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.ErrLines().size(), 4u) << again.err;
    ProcessResult third = Run({"shots", "-o", "shots"});
    EXPECT_EQ(third.ErrLines().size(), 4u) << third.err;
    // Nor are another algorithm's results inputs of this one.
    ProcessResult moire = Run({"-a", "moire", "shots", "-o", "shots"});
    EXPECT_EQ(moire.ErrLines().size(), 4u) << moire.err;
}

// A batch's bookkeeping: a missing reference is a warning given before the run and its image
// is done, unmeasured; a reference of the wrong size leaves only its figures out; results of
// other algorithms' runs in the folder are no inputs.
TEST_F(ToolBatch, ReferencesAndOtherResults) {
    ASSERT_EQ(mkdir(dir_.File("shots").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(dir_.File("refs").c_str(), 0777), 0);
    for (const char* name : {"a.png", "b.png", "c.png", "a_rgb.png", "a_moire.png", "b_rgb_compare.png"}) {
        Picture(std::string("shots/") + name);
    }
    Picture("refs/a.png");
    Picture("refs/c.png", 480, 480);
    ProcessResult r = Run({"shots", "-o", "out", "--reference", "refs", "--json", "run.json", "--models",
                           VARELO_TEST_MODEL_DIR});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 5u) << r.err;
    EXPECT_EQ(lines[0], "varelo: warning: no reference for 'shots/b.png' in 'refs': it runs unmeasured");
    EXPECT_EQ(lines[1].rfind("varelo: [1/3] shots/a.png -> out/a_text.png, ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("PSNR"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("varelo: [2/3] shots/b.png -> out/b_text.png, ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3],
              "varelo: 'shots/c.png' runs unmeasured: reference 'refs/c.png' is 480x480, the output 512x464");
    EXPECT_EQ(lines[4].rfind("varelo: [3/3] shots/c.png -> out/c_text.png, ", 0), 0u) << lines[4];
    EXPECT_NE(r.out.find("3 images, 3 done, 0 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(
 +mean of 1 +)")))
        << r.out;
    json doc = ReadJson(dir_.File("run.json"));
    ASSERT_EQ(doc["images"].size(), 3u);
    EXPECT_TRUE(doc["images"][0]["metrics"].is_object());
    EXPECT_TRUE(doc["images"][1]["metrics"].is_null());
    EXPECT_EQ(doc["images"][2]["ok"], true);
    EXPECT_EQ(doc["images"][2]["notes"].size(), 1u);
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"out", "refs", "run.json", "shots"}));
}

// RGB super-resolution with a before/after picture and a reference: the picture holds the
// input enlarged on the left and the written output on the right; the output is measured
// against the reference, and so is the bicubic enlargement of the input.
TEST_F(ToolBatch, ComparisonAndReferenceOfRgbSuperResolution) {
    const uint32_t w = 480, h = 464;
    Picture("page.png", w, h);
    const RgbImage picture = MakePicture(w, h);
    // The bundled RGB model enlarges by nearest neighbour: that is the reference here.
    ASSERT_TRUE(WritePng(varelo_tool::ScaleNearest(picture, 2 * w, 2 * h), dir_.File("ref.png")));
    ProcessResult r = Run({"-a", "rgb", "page.png", "-o", "out.png", "--compare", "cmp.png", "--reference",
                           "ref.png", "--json", "r.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(r.out.find("  compare cmp.png (input and output side by side, 1920x928)"), std::string::npos)
        << r.out;
    EXPECT_TRUE(
        std::regex_search(r.out, std::regex(R"(  quality PSNR [0-9.]+ dB, SSIM [0-9.]+ against ref\.png; )"
                                            R"(bicubic 2x: PSNR [0-9.]+ dB, SSIM [0-9.]+\n)")))
        << r.out;

    RgbImage out = ReadImage(dir_.File("out.png"));
    RgbImage cmp = ReadImage(dir_.File("cmp.png"));
    ASSERT_EQ(out.width, 2 * w);
    ASSERT_EQ(cmp.width, 4 * w);
    ASSERT_EQ(cmp.height, 2 * h);
    EXPECT_EQ(Columns(cmp, 2 * w, 2 * w).pixels, out.pixels) << "the right half is the output";
    Difference left = Compare(Columns(cmp, 0, 2 * w), picture, 2);
    EXPECT_LT(left.mean, 1.5) << "the left half is the input, enlarged";

    json doc = ReadJson(dir_.File("r.json"));
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["mode"], "quad");
    const json& m = doc["images"][0]["metrics"];
    EXPECT_EQ(m["baselineKind"], "bicubic 2x");
    EXPECT_EQ(m["reference"], "ref.png");
    EXPECT_GT(m["output"]["psnr"].get<double>(), m["baseline"]["psnr"].get<double>() + 3)
        << "nearest neighbour output against a nearest-neighbour reference beats bicubic";
    EXPECT_GT(m["output"]["ssim"].get<double>(), m["baseline"]["ssim"].get<double>());
    EXPECT_EQ(doc["images"][0]["outputFrame"]["width"], 2 * w);

    // The split view: the output's size, the input's left half beside the output's right.
    r = Run({"-a", "rgb", "page.png", "-o", "out.png", "--compare", "split.png", "--split"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    RgbImage split = ReadImage(dir_.File("split.png"));
    ASSERT_EQ(split.width, 2 * w);
    ASSERT_EQ(split.height, 2 * h);
    EXPECT_EQ(Columns(split, w, w).pixels, Columns(out, w, w).pixels);

    // A reference of another size is a failure that names both sizes.
    r = Run({"-a", "rgb", "page.png", "-o", "out.png", "--reference", "page.png"});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_EQ(r.ErrLines()[0], "varelo: reference 'page.png' is 480x464, the output 960x928");
}

// A library failure ends that image only: the failing handle is closed, the next image of the
// same size gets a new one, and every failure names its image and the library's code.
TEST_F(ToolBatch, LibraryFailureEndsOnlyItsImage) {
    Picture("a.png");
    Picture("b.png");
    ASSERT_EQ(mkdir(dir_.File("failing").c_str(), 0777), 0);
    ASSERT_TRUE(WriteBytes(dir_.File("failing/text_enhance_fp.bin"),
                           ReadBytes(std::string(VARELO_SOURCE_DIR) + "/models/test/fail_run3.bin")));
    ProcessResult r = Run({"--models", "failing", "a.png", "b.png", "-o", "out", "--json", "r.json"});
    EXPECT_EQ(r.exitCode, 1);
    std::vector<std::string> lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "varelo: [1/2] 'a.png': AlgoProcess failed: 0x80000010 (RC_NpuFailed)");
    EXPECT_EQ(lines[1], "varelo: [2/2] 'b.png': AlgoProcess failed: 0x80000010 (RC_NpuFailed)");
    json doc = ReadJson(dir_.File("r.json"));
    ASSERT_TRUE(doc.is_object());
    for (const json& im : doc["images"]) {
        EXPECT_EQ(im["resultName"], "RC_NpuFailed");
        EXPECT_FALSE(im["initMs"].is_null()) << "a new handle after the failure";
        EXPECT_TRUE(im["output"].is_null());
    }
    EXPECT_EQ(doc["summary"]["handles"], 2);
    EXPECT_FALSE(FileExists(dir_.File("out/a_text.png")));
    EXPECT_FALSE(FileExists(dir_.File("out/b_text.png")));
}

// A failed run still leaves its JSON: the library's code by name, no output.
TEST_F(ToolBatch, JsonOfAFailedRun) {
    Picture("page.png");
    ASSERT_EQ(mkdir(dir_.File("empty").c_str(), 0777), 0);
    ProcessResult r = Run({"--config", "empty", "page.png", "-o", "out.png", "--json", "r.json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_FALSE(FileExists(dir_.File("out.png")));
    json doc = ReadJson(dir_.File("r.json"));
    ASSERT_TRUE(doc.is_object());
    ASSERT_EQ(doc["images"].size(), 1u);
    const json& im = doc["images"][0];
    EXPECT_EQ(im["ok"], false);
    EXPECT_EQ(im["resultCode"], 0x8000000Eu);
    EXPECT_EQ(im["resultName"], "RC_InitFailed");
    EXPECT_TRUE(im["output"].is_null());
    EXPECT_TRUE(im["timeMs"].is_null());
    EXPECT_EQ(doc["summary"]["failed"], 1);
}

// A plain successful run prints nothing on stderr: the engine's per-frame "Manager Mem leak"
// warning is filtered out by default and shown with -v.
TEST_F(ToolBatch, DefaultLogLeavesOutTheEnginesWarning) {
    Picture("page.png");
    const std::string warning = "warning Manager Mem leak";
    ProcessResult plain = Run({"page.png", "-o", "out.png"}, {"-ANDROID_LOG_TAGS"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_TRUE(plain.err.empty()) << plain.err;
    ProcessResult verbose = Run({"-v", "page.png", "-o", "out.png"}, {"-ANDROID_LOG_TAGS"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_NE(verbose.err.find(warning), std::string::npos) << verbose.err.substr(0, 2000);
}

// The result written into a FIFO, as `-o /dev/stdout | ...` does: it stays a FIFO.
TEST_F(ToolBatch, OutputIntoFifo) {
    Picture("page.png");
    ASSERT_EQ(mkfifo(dir_.File("pipe").c_str(), 0666), 0);
    std::vector<unsigned char> received;
    std::thread reader([&] { received = ReadBytes(dir_.File("pipe")); });
    ProcessResult r = Run({"page.png", "-o", "pipe"});
    // Should the tool never have opened the FIFO, this ends the reader's wait.
    int fd = open(dir_.File("pipe").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
    }
    reader.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(WriteBytes(dir_.File("got.png"), received));
    EXPECT_EQ(ReadImage(dir_.File("got.png")).width, 512u);
    struct stat st;
    ASSERT_EQ(lstat(dir_.File("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Standard output (a pipe here) holds the PNG alone; the summary moves to stderr.
    r = Run({"page.png", "-o", "/dev/stdout"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(WriteBytes(dir_.File("stdout.png"), std::vector<unsigned char>(r.out.begin(), r.out.end())));
    EXPECT_EQ(ReadImage(dir_.File("stdout.png")).width, 512u);
    EXPECT_EQ(r.err.rfind("varelo: text super-resolution, 1 frame\n", 0), 0u) << r.err;
}

}  // namespace
}  // namespace tooltest
