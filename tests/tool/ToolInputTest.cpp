// Bad input and bad command lines: one clear line, a non-zero exit, no output file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ToolFixture.h"

namespace tooltest {
namespace {

// Runs the built tool on input it has to refuse and checks how it refuses. A table entry pairs a
// setup function, which fills a fresh temporary directory and returns the arguments, with the exit
// code and a piece of the expected message. The loop calls setup, lists the directory, puts "-o
// out.png" in front of the arguments and runs the tool there. It then expects the exit code, a
// single stderr line holding the message, an empty stdout and an unchanged listing. The listing
// has to come after setup, or the case's own files would count as left behind. A second test
// covers the opposite path, where --help succeeds and writes to stdout.
struct BadInputCase {
    const char* name;
    // Creates the files the case needs in `dir`, returns the tool's arguments.
    std::function<std::vector<std::string>(TempDir&)> setup;
    // In the table, 2 goes with command lines refused on their options alone, and those setups
    // create no files. 1 goes with the other refusals, such as unreadable images, wrong sizes and
    // clashing paths.
    int exitCode;
    // Looked up with find(), so an entry may leave out the "varelo: " prefix or the end of the
    // line.
    const char* message;  // expected inside the one line on stderr
};

TEST(ToolInput, EachBadInputGivesOneLineAndNoOutput) {
    // The argument lists here are not the whole command line: the loop adds "-o out.png" in front,
    // and several messages below depend on that name. File names in the arguments are relative,
    // because the tool runs inside the case's directory.
    const std::vector<BadInputCase> cases = {
        {"missing file", [](TempDir&) { return std::vector<std::string>{"nothere.png"}; }, 1,
         "varelo: cannot open 'nothere.png': No such file or directory"},
        {"not an image",
         [](TempDir& d) {
             // Plain text under a .png name: the expected message shows that the content decides,
             // not the extension.
             WriteBytes(d.File("notes.png"), {'h', 'e', 'l', 'l', 'o', '\n'});
             return std::vector<std::string>{"notes.png"};
         },
         1, "not a PNG or JPEG image"},
        {"truncated PNG",
         [](TempDir& d) {
             std::vector<unsigned char> png = ReadBytes(PictureIn(d, "whole.png"));
             // The first half keeps the PNG signature and header, so the file is still recognised
             // as a PNG and fails later, while decoding.
             png.resize(png.size() / 2);
             WriteBytes(d.File("cut.png"), png);
             return std::vector<std::string>{"cut.png"};
         },
         1, "varelo: cannot decode 'cut.png'"},
        {"PNG chunk longer than the file",
         [](TempDir& d) {
             std::vector<unsigned char> png = ReadBytes(PictureIn(d, "whole.png"));
             // The string copy is there for find(), which searches for the four-byte chunk type;
             // the edits below go into the vector, at the same offsets.
             const std::string data(png.begin(), png.end());
             const size_t idat = data.find("IDAT");
             // The length before the chunk type claims 2 GB; the file holds a few kilobytes.
             png[idat - 4] = 0x7F;
             // Together with the 0x7F before it this makes the big-endian length 0x7FFFFFFF, or
             // 2147483647, the largest a PNG chunk may have. The length is therefore legal in
             // itself, and what is wrong is that the data ends first.
             png[idat - 3] = png[idat - 2] = png[idat - 1] = 0xFF;
             WriteBytes(d.File("long.png"), png);
             return std::vector<std::string>{"long.png"};
         },
         1, "varelo: cannot decode 'long.png': the PNG data is cut off"},
        {"truncated JPEG",
         [](TempDir& d) {
             WriteJpeg(MakePicture(512, 464), d.File("whole.jpg"));
             std::vector<unsigned char> jpg = ReadBytes(d.File("whole.jpg"));
             // Multiplying before dividing matters in integer arithmetic: 9000 bytes become 6000,
             // whereas 2 / 3 taken first would be 0 and leave an empty file, which is a different
             // case.
             jpg.resize(jpg.size() * 2 / 3);
             WriteBytes(d.File("cut.jpg"), jpg);
             return std::vector<std::string>{"cut.jpg"};
         },
         1, "varelo: cannot decode 'cut.jpg': the JPEG data is cut off"},
        {"zero-byte image",
         [](TempDir& d) {
             WriteBytes(d.File("empty.png"), {});
             return std::vector<std::string>{"empty.png"};
         },
         1, "varelo: cannot read 'empty.png': the file is empty (0 bytes)"},
        {"zero-byte raw frame",
         [](TempDir& d) {
             // An empty raw frame gets its own message instead of the byte count comparison that
             // the 1000-byte frame below runs into.
             WriteBytes(d.File("empty.nv12"), {});
             return std::vector<std::string>{"-s", "640x480", "empty.nv12"};
         },
         1, "varelo: raw frame 'empty.nv12' is empty (0 bytes)"},
        {"PNG with odd width for a 4:2:0 frame, --strict",
         [](TempDir& d) {
             // The height of 464 is even and above the 456 minimum, so the odd width is the one
             // thing wrong with this frame.
             PictureIn(d, "odd.png", 513, 464);
             return std::vector<std::string>{"-f", "nv21", "--strict", "odd.png"};
         },
         1, "odd size 513x464: nv21 frames need an even width and height (without --strict it is padded)"},
        // The size floor is what is wrong with a 1 x 1 image, not its odd size.
        {"1 x 1 image, --strict",
         [](TempDir& d) {
             PictureIn(d, "dot.png", 1, 1);
             return std::vector<std::string>{"--strict", "dot.png"};
         },
         1, "varelo: 'dot.png': frame 1x1 is below the minimum 456x456 of text super-resolution"},
        {"1 x 1 raw frame",
         [](TempDir& d) {
             // One pixel of three 16-bit channels is 6 bytes, so the file fits its stated size and
             // the minimum is what refuses it. There is no --strict here: a raw frame below the
             // minimum is refused without it, while a small picture would be padded.
             WriteBytes(d.File("dot.rgb16"), std::vector<unsigned char>(6));
             return std::vector<std::string>{"-a", "rgb", "-s", "1x1", "dot.rgb16"};
         },
         1, "varelo: raw frame 'dot.rgb16': frame 1x1 is below the minimum 456x456"},
        {"raw frame of the wrong size",
         [](TempDir& d) {
             // 640 * 480 * 3 / 2 = 460800 is the size an nv12 frame needs: one byte of luma per
             // pixel plus half as much chroma.
             WriteBytes(d.File("frame.nv12"), std::vector<unsigned char>(1000));
             return std::vector<std::string>{"-s", "640x480", "frame.nv12"};
         },
         1, "raw frame 'frame.nv12' holds 1000 bytes, but a nv12 640x480 frame is 460800 bytes"},
        {"raw frame with odd height",
         [](TempDir& d) {
             // The file holds 640 * 481 * 3 / 2 = 461760 bytes, what the formula gives for this
             // size, so the odd height is reported and not a wrong byte count.
             WriteBytes(d.File("frame.nv12"), std::vector<unsigned char>(640 * 481 * 3 / 2));
             return std::vector<std::string>{"-s", "640x481", "frame.nv12"};
         },
         1, "odd size 640x481"},
        {"raw frame without a layout",
         [](TempDir& d) {
             // 6 bytes is right for a 2x2 frame in 4:2:0 (4 luma, 2 chroma), but .yuv does not say
             // which layout. The question about the layout comes ahead of the minimum size, which
             // 2x2 would fail too.
             WriteBytes(d.File("frame.yuv"), std::vector<unsigned char>(6));
             return std::vector<std::string>{"-s", "2x2", "frame.yuv"};
         },
         1, "give its layout with --format"},
        {"image too large",
         [](TempDir& d) {
             // 8194 is the first even width above the limit of 8192, and 8194 * 2 * 6 bytes match
             // the stated size. That leaves neither an odd side nor a wrong byte count to report.
             WriteBytes(d.File("big.rgb16"), std::vector<unsigned char>(8194 * 2 * 6));
             return std::vector<std::string>{"-s", "8194x2", "big.rgb16"};
         },
         1, "too large"},
        {"PNG header claiming 20000 x 20000",
         [](TempDir& d) {
             std::vector<unsigned char> png = ReadBytes(PictureIn(d, "whole.png"));
             for (size_t at : {16u, 20u}) {
                 png[at] = 0;
                 png[at + 1] = 0;
                 // The side is stored big-endian: 20000 >> 8 is 78 and 20000 & 0xFF is 32, and 78
                 // * 256 + 32 = 20000. The offsets 16 and 20 follow from the 8-byte signature and
                 // the chunk's 4-byte length and 4-byte type. The header's checksum is not
                 // recomputed, so the test needs the size to be what is reported.
                 png[at + 2] = 20000 >> 8;
                 png[at + 3] = 20000 & 0xFF;
             }
             WriteBytes(d.File("huge.png"), png);
             return std::vector<std::string>{"huge.png"};
         },
         1, "varelo: cannot decode 'huge.png': image 20000x20000 is too large (at most 8192 per side)"},
        {"PNG header claiming 9000 x 9000",
         [](TempDir& d) {
             std::vector<unsigned char> png = ReadBytes(PictureIn(d, "whole.png"));
             // IHDR's width and height, big-endian at bytes 16 and 20.
             for (size_t at : {16u, 20u}) {
                 png[at] = 0;
                 png[at + 1] = 0;
                 // 9000 is stored as 35 and 40, since 35 * 256 + 40 = 9000. The compressed data
                 // behind the header is still that of the 512x464 picture.
                 png[at + 2] = 9000 >> 8;
                 png[at + 3] = 9000 & 0xFF;
             }
             WriteBytes(d.File("huge.png"), png);
             return std::vector<std::string>{"huge.png"};
         },
         1, "varelo: cannot decode 'huge.png': image 9000x9000 is too large (at most 8192 per side)"},
        {"JPEG frame header behind bytes that are no segment, claiming 8961 x 59262",
         [](TempDir& d) {
             // The fuzz seed of that name, without its first (mode) byte: stb_image skips to
             // the frame header where a strict reading of the segments stops.
             std::vector<unsigned char> jpeg = ReadBytes(
                 VARELO_SOURCE_DIR "/fuzz/corpus/image_decode/regress_jpeg_header_half_gigapixel.jpg");
             // erase() needs an element to remove, so this case depends on the seed being present
             // and not empty.
             jpeg.erase(jpeg.begin());
             WriteBytes(d.File("huge.jpg"), jpeg);
             return std::vector<std::string>{"huge.jpg"};
         },
         1, "varelo: cannot decode 'huge.jpg': image 8961x59262 is too large (at most 8192 per side)"},
        {"output directory missing",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             // The output out.png could be written here, but the bad -r path has to stop the run
             // before it is: the unchanged listing checks that.
             return std::vector<std::string>{"page.png", "-r", "nodir/out.raw"};
         },
         1, "varelo: cannot write 'nodir/out.raw': no writable directory 'nodir'"},
        {"output is a directory",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             // Made during setup, so "sub" is already in the listing the loop compares against.
             mkdir(d.File("sub").c_str(), 0777);
             return std::vector<std::string>{"page.png", "-r", "sub"};
         },
         1, "varelo: cannot write 'sub': it is a directory"},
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
             // "-a" has to be the last argument for its value to be missing. This works because
             // the loop inserts "-o out.png" at the front; appended, "-o" would follow "-a" and
             // could be taken as its value.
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
        // Combinations the library would refuse with a bare code are refused first.
        // No algorithm runs 8-bit RGB frames: the format is not offered.
        {"8-bit RGB frames",
         [](TempDir&) {
             // No x.png is created. The option message, in place of "cannot open", shows that the
             // options are checked before the input is opened; the other cases naming x.png work
             // the same way.
             return std::vector<std::string>{"-a", "rgb", "-f", "rgb8", "x.png"};
         },
         2, "varelo: unknown frame format 'rgb8' (nv12, nv21 or rgb16)"},
        {"a .rgb raw frame",
         [](TempDir& d) {
             // 460 x 460 is even, above the minimum, and the byte count fits 8-bit RGB, so the
             // layout is the open question: .rgb is not among the extensions that name one.
             WriteBytes(d.File("frame.rgb"), std::vector<unsigned char>(460 * 460 * 3));
             return std::vector<std::string>{"-a", "rgb", "-s", "460x460", "frame.rgb"};
         },
         1, "raw frame 'frame.rgb': give its layout with --format (or name it .nv12/.nv21/.rgb16)"},
        // Options that would be ignored are refused.
        {"a mode for text super-resolution",
         [](TempDir&) {
             return std::vector<std::string>{"-m", "remosaic", "-a", "text", "x.png"};
         },
         2,
         "varelo: --mode chooses the RGB super-resolution model (-a rgb); text super-resolution has no "
         "modes"},
        {"--quant for moire removal",
         [](TempDir&) {
             return std::vector<std::string>{"-a", "moire", "--quant", "x.png"};
         },
         2, "varelo: --quant: moire removal has no 8-bit model"},
        {"--quant with 16-bit frames",
         [](TempDir&) { return std::vector<std::string>{"-a", "rgb", "-f", "rgb16", "--quant", "x.png"}; }, 2,
         "varelo: --quant: the 8-bit RGB models take nv12 or nv21 frames, not rgb16"},
        {"--quality for a PNG",
         [](TempDir&) {
             // The value 80 is in range. It is refused because the output is the loop's out.png, a
             // PNG, which has no JPEG quality to set.
             return std::vector<std::string>{"--quality", "80", "x.png"};
         },
         2, "varelo: --quality sets the JPEG quality: give -o NAME.jpg too"},
        {"bad JPEG quality",
         [](TempDir&) {
             // One above the top of the range. The output is a PNG here too, so the case also
             // fixes that the bad value is reported rather than the missing JPEG name.
             return std::vector<std::string>{"--quality", "101", "x.png"};
         },
         2, "bad JPEG quality '101' (1 to 100)"},
        {"bad thread count",
         [](TempDir&) {
             return std::vector<std::string>{"--threads", "0", "x.png"};
         },
         2, "bad thread count '0' (1 to 64)"},
        {"text super-resolution of 16-bit RGB",
         [](TempDir&) {
             // Without -a the tool runs text super-resolution, which is why the message names it.
             return std::vector<std::string>{"-f", "rgb16", "x.png"};
         },
         2, "varelo: text super-resolution takes nv12 or nv21 frames, not rgb16"},
        {"moire removal of a raw 16-bit frame",
         [](TempDir& d) {
             // The layout comes from the file extension and not from -f, so the mismatch belongs
             // to this file and ends with 1, where the same mismatch given through options ends
             // with 2.
             WriteBytes(d.File("frame.rgb16"), std::vector<unsigned char>(460 * 460 * 6));
             return std::vector<std::string>{"-a", "moire", "-s", "460x460", "frame.rgb16"};
         },
         1, "varelo: 'frame.rgb16': moire removal takes nv12 or nv21 frames, not rgb16"},
        {"frame below the minimum, --strict",
         [](TempDir& d) {
             // The width sits exactly on the minimum and the height one even step below it, so the
             // height alone breaks the rule.
             PictureIn(d, "small.png", 456, 454);
             return std::vector<std::string>{"-a", "rgb", "--strict", "small.png"};
         },
         1,
         "'small.png': frame 456x454 is below the minimum 456x456 of RGB super-resolution (488x488 patches"},
        // A single run's files: none may be another (the table gives -o out.png first; a
        // later -o wins).
        {"output over the input",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             // The two spellings differ as text but name one file, so comparing the arguments as
             // strings would miss the clash.
             return std::vector<std::string>{"page.png", "-o", "./page.png"};
         },
         1, "varelo: -o './page.png' would write over the input 'page.png'"},
        {"output over the input through a symbolic link",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             // The link's target is relative and resolves from the link's own directory, which
             // leads to page.png beside it. The message gives the name from the command line, not
             // the target.
             symlink("page.png", d.File("link.png").c_str());
             return std::vector<std::string>{"page.png", "-o", "link.png"};
         },
         1, "varelo: -o 'link.png' would write over the input 'page.png'"},
        {"output over the reference",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             PictureIn(d, "ref.png");
             return std::vector<std::string>{"page.png", "--reference", "ref.png", "-o", "ref.png"};
         },
         1, "varelo: -o 'ref.png' would write over the reference 'ref.png'"},
        {"comparison over the output",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             // The clash is with the loop's "-o out.png". No such file exists yet, so two outputs
             // have to be compared by name and not just as files on disk.
             return std::vector<std::string>{"page.png", "--compare", "out.png"};
         },
         1, "varelo: -o and --compare both name 'out.png': give each its own file"},
        {"raw frame over the output",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             return std::vector<std::string>{"page.png", "-r", "out.png"};
         },
         1, "varelo: -o and -r both name 'out.png': give each its own file"},
        {"raw frame over the input",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             return std::vector<std::string>{"page.png", "-r", "page.png"};
         },
         1, "varelo: -r 'page.png' would write over the input 'page.png'"},
        {"JSON over the comparison",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             // c.png does not exist either; the clash lies between two options, without the
             // default output taking part.
             return std::vector<std::string>{"page.png", "--compare", "c.png", "--json", "c.png"};
         },
         1, "varelo: --compare and --json both name 'c.png'"},
        {"an extension that names no picture format",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             return std::vector<std::string>{"page.png", "-o", "out.bmp"};
         },
         1,
         "varelo: cannot write 'out.bmp': name a picture .png, .jpg or .jpeg (or '-' for standard output)"},
        {"missing reference of a single run",
         [](TempDir& d) {
             PictureIn(d, "page.png");
             return std::vector<std::string>{"page.png", "--reference", "nothere.png"};
         },
         1, "varelo: cannot open 'nothere.png': No such file or directory"},
        {"standard output for a batch",
         [](TempDir& d) {
             PictureIn(d, "a.png");
             PictureIn(d, "b.png");
             // Two inputs make a batch, and "-o -" comes after the loop's "-o out.png", so it is
             // the one that counts.
             return std::vector<std::string>{"a.png", "b.png", "-o", "-"};
         },
         1, "varelo: -o - writes one picture to standard output; several images need a directory"},
        {"--split without --compare",
         [](TempDir&) {
             return std::vector<std::string>{"--split", "x.png"};
         },
         2, "--split shapes the --compare picture"},
        {"batch output onto a file",
         [](TempDir& d) {
             PictureIn(d, "a.png");
             PictureIn(d, "b.png");
             // Takes the name the loop passes to -o, so the batch finds a file where it needs a
             // directory.
             WriteBytes(d.File("out.png"), {'x'});
             return std::vector<std::string>{"a.png", "b.png"};
         },
         1, "varelo: -o names a directory when several images are run, but 'out.png' is a file"},
        {"two inputs writing one output",
         [](TempDir& d) {
             PictureIn(d, "a.png");
             // Both inputs share the stem "a", and an output name is built from the stem and the
             // algorithm: a_text.png in both cases. In a batch out.png is the name of a directory,
             // which must not have been created when the clash is found.
             WriteJpeg(MakePicture(512, 464), d.File("a.jpg"));
             return std::vector<std::string>{"a.png", "a.jpg"};
         },
         1, "varelo: 'a.png' and 'a.jpg' would both write 'out.png/a_text.png'"},
        {"batch references that are no directory",
         [](TempDir& d) {
             PictureIn(d, "a.png");
             PictureIn(d, "b.png");
             return std::vector<std::string>{"a.png", "b.png", "--reference", "a.png"};
         },
         1, "--reference names a directory of references when several images are run"},
        {"directory without images",
         [](TempDir& d) {
             mkdir(d.File("empty").c_str(), 0777);
             // The directory has to exist first. The text file makes it a directory with content
             // but no pictures, rather than an empty one.
             WriteBytes(d.File("empty/notes.txt"), {'x'});
             return std::vector<std::string>{"empty"};
         },
         1, "varelo: directory 'empty' holds no PNG or JPEG images"},
    };
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory per case keeps the files and listing of one case out of the next, since
        // many reuse names such as page.png.
        TempDir dir;
        std::vector<std::string> args = c.setup(dir);
        std::vector<std::string> before = dir.List();
        args.insert(args.begin(), {"-o", "out.png"});
        // RunToolIn silences the library's log, which would otherwise add lines to stderr and
        // break the count of one. It also points TMPDIR at this directory, so temporary files left
        // there show up in the listing.
        ProcessResult r = RunToolIn(dir, args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        std::vector<std::string> lines = r.ErrLines();
        // An assertion and not an expectation, because lines[0] is read next. When it fails it
        // leaves the whole test, so the cases after it do not run.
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
    // rfind() with position 0 can match only at the start, so a result of 0 means the text begins
    // with this, and text found further in does not count.
    EXPECT_EQ(r.out.rfind("Usage: varelo", 0), 0u) << r.out;
    EXPECT_TRUE(r.err.empty());
}

}  // namespace
}  // namespace tooltest
