// Run in processes of their own: the dump switch on (the input and output frames written
// whole, under one time tag), and the memory-debug switch on (every work buffer traced and
// given back).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "CameraHost.h"
#include "LogCapture.h"
#include "RgbSRTestUtil.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"

namespace {

using vtest::RgbSRFrame;

// Runs whole frames through the algorithm and inspects what the debug switches leave behind: files
// in the dump directory, or log lines and the host's count of live buffers. The switches are read
// from the process, so the tests assert them where they matter and do not set them. Each test
// writes small-patch settings to a temporary directory, creates the handle from it and processes
// frames. The dump tests change the same directory, so each first puts it into the state it needs.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

long FileSize(const std::string& path) {
    struct stat st {};
    // A missing file gives -1, which no frame size can equal.
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(Dumps, InputAndOutputFramesUnderOneTag) {
    ASSERT_TRUE(PLQ::GetDebugSwitches().dumpFile) << "run with the dump switch on";
    const std::string dumpDir = PLQ::DumpDir();
    // Cleared so that the count of two files below covers this frame alone. Names are later
    // appended directly to dumpDir, so it has to end with a slash.
    ASSERT_EQ(0, std::system(("rm -rf '" + dumpDir + "' && mkdir -p '" + dumpDir + "'").c_str()));
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), vtest::SmallPatchSettings());
    vtest::LogCapture cap;
    vtest::RgbSRHandle algo(dir.Path());
    ASSERT_EQ(0u, algo.initResult) << cap.Dump();
    // Both strides exceed the width by 8, so the file sizes match only if the row padding is
    // written too.
    RgbSRFrame in(80, 64, 88, IMG_FORMAT_NV21), out(160, 128, 168, IMG_FORMAT_NV21);
    in.FillInGamut(5);
    AlgoProcessParm param = vtest::ProcessParam(in, out, 1);
    ASSERT_EQ(0u, algo.Process(param)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("CallNetEngine", "NV Output mEnableDump enter", 4)) << cap.Dump();

    std::string inputName, outputName;
    for (const std::string& f : FilesIn(dumpDir)) {
        if (f.rfind("RGBSR_input_", 0) == 0) {
            inputName = f;
        } else if (f.rfind("RGBSR_mOutput", 0) == 0) {
            outputName = f;
        }
    }
    EXPECT_EQ(2u, FilesIn(dumpDir).size());
    ASSERT_FALSE(inputName.empty()) << "no input dump in " << dumpDir;
    ASSERT_FALSE(outputName.empty()) << "no output dump in " << dumpDir;
    // "RGBSR_input_<tag>_<width>_<height>_<stride>.yuv" and "RGBSR_mOutput<tag>.yuv".
    const std::string suffix = "_80_64_88.yuv";
    ASSERT_GT(inputName.size(), suffix.size());
    EXPECT_EQ(suffix, inputName.substr(inputName.size() - suffix.size()));
    // 12 is the length of "RGBSR_input_" and the suffix has 13 characters. A name of 27 characters
    // therefore leaves a tag of 27 - 12 - 13 = 2.
    const std::string tag = inputName.substr(12, inputName.size() - 12 - suffix.size());
    EXPECT_EQ("RGBSR_mOutput" + tag + ".yuv", outputName);
    EXPECT_EQ(static_cast<long>(in.Bytes()), FileSize(dumpDir + inputName));
    EXPECT_EQ(static_cast<long>(out.Bytes()), FileSize(dumpDir + outputName));
}

// A dump that cannot be written is logged and the frame goes on.
TEST(Dumps, UnwritableDumpDirectoryDoesNotStopTheFrame) {
    const std::string dumpDir = PLQ::DumpDir();
    // Removed and not made again, so neither dump file can be created.
    ASSERT_EQ(0, std::system(("rm -rf '" + dumpDir + "'").c_str()));
    vtest::TempDir dir;
    vtest::WriteSettings(dir.Path(), vtest::SmallPatchSettings());
    vtest::LogCapture cap;
    vtest::RgbSRHandle algo(dir.Path());
    RgbSRFrame in(80, 64, 80, IMG_FORMAT_NV21), out(160, 128, 160, IMG_FORMAT_NV21);
    in.FillInGamut(6);
    AlgoProcessParm param = vtest::ProcessParam(in, out, 1);
    // Success is required although both dumps are logged as errors.
    EXPECT_EQ(0u, algo.Process(param)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("CallNetEngine", "dump input img Failed!", 6)) << cap.Dump();
    EXPECT_TRUE(cap.Has("dump rgbSR output failed, fileName = " + dumpDir + "RGBSR_mOutput", 6))
        << cap.Dump();
}

TEST(MemoryDebug, EveryWorkBufferGoesBack) {
    ASSERT_TRUE(PLQ::GetDebugSwitches().memoryDebug) << "run with the memory-debug switch on";
    // Taken before the handle exists and compared after the inner block has destroyed it, so
    // buffers held by the handle itself count too.
    const int liveBefore = CameraHostLiveBuffers();
    vtest::LogCapture cap;
    {
        vtest::TempDir dir;
        vtest::WriteSettings(dir.Path(), vtest::SmallPatchSettings());
        vtest::RgbSRHandle algo(dir.Path());
        ASSERT_EQ(0u, algo.initResult) << cap.Dump();
        // Three formats with two Process calls each make the six frames counted at the end.
        for (uint32_t format : {IMG_FORMAT_NV12, IMG_FORMAT_NV21, IMG_FORMAT_RGB_U16}) {
            RgbSRFrame in(80, 64, 80, format), out(160, 128, 160, format);
            in.FillInGamut(format);
            AlgoProcessParm param = vtest::ProcessParam(in, out, 1);
            EXPECT_EQ(0u, algo.Process(param)) << cap.Dump();
            // The refusal comes late on purpose: the error path has to free the same four buffers
            // as a finished frame.
            param.teleMode = 0;  // refused after its buffers were allocated
            EXPECT_NE(0u, algo.Process(param));
        }
    }
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers());
    EXPECT_FALSE(cap.Has("[MMLeak]")) << cap.Dump();
    // Six frames, four work buffers each.
    EXPECT_EQ(24u, cap.Count("malloc buffer(", 3)) << cap.Dump();
    // Must equal the allocation count, refused frames included.
    EXPECT_EQ(24u, cap.Count("free buffer(", 3)) << cap.Dump();
}

}  // namespace
