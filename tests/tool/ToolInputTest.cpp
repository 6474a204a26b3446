// Bad input and bad command lines: one clear line, a non-zero exit, no output file.
#include <gtest/gtest.h>

#include <functional>

#include "ToolFixture.h"

namespace tooltest {
namespace {

struct BadInputCase {
    const char* name;
    // Creates the files the case needs in `dir`, returns the tool's arguments.
    std::function<std::vector<std::string>(TempDir&)> setup;
    int exitCode;
    const char* message;  // expected inside the one line on stderr
};

TEST(ToolInput, EachBadInputGivesOneLineAndNoOutput) {
    const std::vector<BadInputCase> cases = {
        {"missing file", [](TempDir&) { return std::vector<std::string>{"nothere.png"}; }, 1,
         "varelo: cannot open 'nothere.png': No such file or directory"},
        {"not an image",
         [](TempDir& d) {
             WriteBytes(d.File("notes.png"), {'h', 'e', 'l', 'l', 'o', '\n'});
             return std::vector<std::string>{"notes.png"};
         },
         1, "not a PNG or JPEG image"},
        {"truncated PNG",
         [](TempDir& d) {
             std::vector<unsigned char> png = ReadBytes(PictureIn(d, "whole.png"));
             png.resize(png.size() / 2);
             WriteBytes(d.File("cut.png"), png);
             return std::vector<std::string>{"cut.png"};
         },
         1, "varelo: cannot decode 'cut.png'"},
        {"PNG chunk longer than the file",
         [](TempDir& d) {
             std::vector<unsigned char> png = ReadBytes(PictureIn(d, "whole.png"));
             const std::string data(png.begin(), png.end());
             const size_t idat = data.find("IDAT");
             // The length before the chunk type claims 2 GB; the file holds a few kilobytes.
             png[idat - 4] = 0x7F;
             png[idat - 3] = png[idat - 2] = png[idat - 1] = 0xFF;
             WriteBytes(d.File("long.png"), png);
             return std::vector<std::string>{"long.png"};
         },
         1, "varelo: cannot decode 'long.png': the PNG data is cut off"},
        {"truncated JPEG",
         [](TempDir& d) {
             WriteJpeg(MakePicture(512, 464), d.File("whole.jpg"));
             std::vector<unsigned char> jpg = ReadBytes(d.File("whole.jpg"));
             jpg.resize(jpg.size() * 2 / 3);
             WriteBytes(d.File("cut.jpg"), jpg);
             return std::vector<std::string>{"cut.jpg"};
         },
         1, "varelo: cannot decode 'cut.jpg': the JPEG data is cut off"},
        {"PNG with odd width for a 4:2:0 frame",
         [](TempDir& d) {
             PictureIn(d, "odd.png", 513, 464);
             return std::vector<std::string>{"-f", "nv21", "odd.png"};
         },
         1, "odd size 513x464: nv21 frames need an even width and height"},
        {"raw frame of the wrong size",
         [](TempDir& d) {
             WriteBytes(d.File("frame.nv12"), std::vector<unsigned char>(1000));
             return std::vector<std::string>{"-s", "640x480", "frame.nv12"};
         },
         1, "raw frame 'frame.nv12' holds 1000 bytes, but a nv12 640x480 frame is 460800 bytes"},
        {"raw frame with odd height",
         [](TempDir& d) {
             WriteBytes(d.File("frame.nv12"), std::vector<unsigned char>(640 * 481 * 3 / 2));
             return std::vector<std::string>{"-s", "640x481", "frame.nv12"};
         },
         1, "odd size 640x481"},
        {"raw frame without a layout",
         [](TempDir& d) {
             WriteBytes(d.File("frame.yuv"), std::vector<unsigned char>(6));
             return std::vector<std::string>{"-s", "2x2", "frame.yuv"};
         },
         1, "give its layout with --format"},
        {"image too large",
         [](TempDir& d) {
             WriteBytes(d.File("big.rgb16"), std::vector<unsigned char>(8194 * 2 * 6));
             return std::vector<std::string>{"-s", "8194x2", "big.rgb16"};
         },
         1, "too large"},
        {"PNG header claiming 9000 x 9000",
         [](TempDir& d) {
             std::vector<unsigned char> png = ReadBytes(PictureIn(d, "whole.png"));
             // IHDR's width and height, big-endian at bytes 16 and 20.
             for (size_t at : {16u, 20u}) {
                 png[at] = 0;
                 png[at + 1] = 0;
                 png[at + 2] = 9000 >> 8;
                 png[at + 3] = 9000 & 0xFF;
             }
             WriteBytes(d.File("huge.png"), png);
             return std::vector<std::string>{"huge.png"};
         },
         1, "varelo: cannot decode 'huge.png': image 9000x9000 is too large (at most 8192 per side)"},
        {"output directory missing",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             return std::vector<std::string>{"page.png", "-r", "nodir/out.raw"};
         },
         1, "varelo: cannot write 'nodir/out.raw': no writable directory 'nodir'"},
        {"trace file that cannot be made",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             return std::vector<std::string>{"page.png", "-t", "nodir/trace.json"};
         },
         1, "varelo: cannot write 'nodir/trace.json': no writable directory 'nodir'"},
        {"unknown option", [](TempDir&) { return std::vector<std::string>{"--frobnicate"}; }, 2,
         "varelo: unknown option '--frobnicate' (see --help)"},
        {"unknown short option", [](TempDir&) { return std::vector<std::string>{"-Z"}; }, 2,
         "unknown option '-Z'"},
        {"missing option value",
         [](TempDir&) {
             return std::vector<std::string>{"x.png", "-a"};
         },
         2, "option '-a' needs a value"},
        {"unknown algorithm",
         [](TempDir&) {
             return std::vector<std::string>{"-a", "sharpen"};
         },
         2, "unknown algorithm 'sharpen'"},
        {"unknown format", [](TempDir&) { return std::vector<std::string>{"--format=yuyv"}; }, 2,
         "unknown frame format 'yuyv'"},
        {"zero frames",
         [](TempDir&) {
             return std::vector<std::string>{"-n", "0"};
         },
         2, "bad frame count '0'"},
        {"bad size",
         [](TempDir&) {
             return std::vector<std::string>{"-s", "640"};
         },
         2, "bad size '640'"},
        {"two inputs",
         [](TempDir&) {
             return std::vector<std::string>{"a.png", "b.png"};
         },
         2, "unexpected argument 'b.png'"},
    };
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = c.setup(dir);
        std::vector<std::string> before = dir.List();
        args.insert(args.begin(), {"-o", "out.png"});
        ProcessResult r = RunToolIn(dir, args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        std::vector<std::string> lines = r.ErrLines();
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(dir.List(), before) << "files were left behind";
    }
}

TEST(ToolInput, HelpGoesToStdout) {
    TempDir dir;
    ProcessResult r = RunToolIn(dir, {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("Usage: varelo", 0), 0u) << r.out;
    EXPECT_TRUE(r.err.empty());
}

}  // namespace
}  // namespace tooltest
