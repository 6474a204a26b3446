// Dumps of the luma plug-ins (the dump switch on, the dump directory relocated into the
// build tree): which files one frame leaves, their sizes and content, and the one time tag
// their names share.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CameraHost.h"
#include "LogCapture.h"
#include "LumaPluginTestUtil.h"
#include "TempDir.h"
#include "algo/CPluginAlgo.h"
#include "algo/MirrorPaddingRef.h"
#include "image/IMMAllocator.h"
#include "util/DebugSwitches.h"
#include "util/DevicePaths.h"

namespace PLQ {
namespace {

using vtest::CameraFrame;

// A path that cannot be opened gives an empty vector, because the iterator of a failed stream
// equals the end iterator at once. A missing dump therefore shows up as a size or content
// mismatch.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Dumps : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!GetDebugSwitches().dumpFile) {
            GTEST_SKIP() << "needs vendor.camera.plq.VareloAlgo.dumpfile.enable";
        }
        // The plug-ins are driven directly here, without AlgoInit, so the fixture itself registers
        // the camera host before a frame needs work buffers.
        ASSERT_TRUE(GetAllocator(MM_POOL)->RegisterAllocator(
            const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor())));
        // The tests expect exactly one file per pattern, so dumps left by an earlier test or run
        // would break the counts.
        ASSERT_EQ(0, std::system(("rm -rf '" + DumpDir() + "' && mkdir -p '" + DumpDir() + "'").c_str()));
    }

    // The dump files named prefix + time tag + suffix, with their tags.
    std::map<std::string, std::string> Matching(const std::string& prefix, const std::string& suffix) const {
        std::map<std::string, std::string> found;
        DIR* d = opendir(DumpDir().c_str());
        // A directory that cannot be opened skips the loop and gives an empty map, which the
        // callers' size checks then report.
        for (dirent* e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
            const std::string name = e->d_name;
            // The strict size test leaves at least one character for the tag and keeps prefix and
            // suffix from overlapping in a short name.
            if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                const std::string tag =
                    name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
                // A bare ".yuv" suffix also fits names with more numbers after the tag. Three
                // extra numbers, as in "_1920_1080_1920", would make ten fields, and such a name
                // is dropped here.
                if (IsTimeTag(tag)) {
                    found[name] = tag;
                }
            }
        }
        if (d != nullptr) {
            closedir(d);
        }
        return found;
    }

    // Seven decimal numbers joined by "_" (date, time, steady nanoseconds).
    static bool IsTimeTag(const std::string& tag) {
        // Text without a separator is already one field, so six "_" give the required seven.
        int fields = 1;
        bool digit = false;
        for (char c : tag) {
            if (c == '_') {
                // An empty field, from a leading "_" or from "__", ends the check here; a trailing
                // "_" is caught by the digit test in the return.
                if (!digit) {
                    return false;
                }
                ++fields;
                digit = false;
            } else if (c >= '0' && c <= '9') {
                digit = true;
            } else {
                return false;
            }
        }
        return digit && fields == 7;
    }

    // Runs one frame through a plug-in initialised from the host's settings directory.
    void RunFrame(std::shared_ptr<CPluginAlgo> algo, const std::string& configDir, CameraFrame& in,
                  CameraFrame& out) {
        AlgoInitParam init{};
        init.configPath = configDir.c_str();
        ASSERT_EQ(0u, algo->Init(&init)) << cap.Dump();
        in.FillRandom(21);
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out);
        ASSERT_EQ(0u, algo->Process(&param)) << cap.Dump();
    }

    static std::vector<uint8_t> Bytes(const CameraFrame& f) {
        return std::vector<uint8_t>(f.Data(), f.Data() + f.Bytes());
    }

    vtest::LogCapture cap;
};

TEST_F(Dumps, TextSRFrameLeavesPaddedPlaneInputAndOutput) {
    CameraFrame in(1920, 1080, 1920, IMG_FORMAT_NV12), out(1920, 1080, 1920, IMG_FORMAT_NV12);
    RunFrame(CreateTextSRAlgo(), std::string(VARELO_BINARY_DIR) + "/config/", in, out);

    const std::vector<uint8_t> padded = ReadAll(DumpDir() + "TEXTSR_paddingY_patchW_1952_patchH_1112.yuv");
    // 1952 = 1920 + 32 and 1112 = 1080 + 32, so the plane has 1952 * 1112 = 2170624 bytes. This
    // has to be fatal: the reference below writes the whole padded plane into a buffer sized from
    // the file.
    ASSERT_EQ(2170624u, padded.size());
    std::vector<uint8_t> want(padded.size());
    MirrorPaddingY_C(want.data(), in.Data(), 1920, 1080, 1920, 16, 16, 32, 32);
    EXPECT_TRUE(want == padded) << "the padded plane is the mirror-padded luma plane";

    const auto inputs = Matching("TEXTSR_input", "_1920_1080_1920.yuv");
    const auto outputs = Matching("TEXTSR_mOutput", ".yuv");
    // Fatal, because the lines below dereference begin() of both maps.
    ASSERT_EQ(1u, inputs.size());
    ASSERT_EQ(1u, outputs.size());
    EXPECT_EQ(inputs.begin()->second, outputs.begin()->second) << "one time tag per frame";
    EXPECT_TRUE(Bytes(in) == ReadAll(DumpDir() + inputs.begin()->first));
    EXPECT_TRUE(Bytes(out) == ReadAll(DumpDir() + outputs.begin()->first));
    EXPECT_EQ(2u, cap.Count("NV12 mOutputU8Buffer WriteFile Sucess!", 4));
}

// The luma path's dumps (a one-channel model); the colour path's are DeMoireColourTest's.
TEST_F(Dumps, DeMoireFrameLeavesInputRawOutputAndOutput) {
    // A stride of 1984 leaves a gap of 64 bytes after each row, which the frame dumps keep and the
    // raw dump drops.
    CameraFrame in(1920, 1080, 1984, IMG_FORMAT_NV21), out(1920, 1080, 1984, IMG_FORMAT_NV21);
    vtest::TempDir settings;
    vtest::WriteSettings(settings.Path(), vtest::DeMoireSettingsFile());
    RunFrame(CreateDeMoireAlgo(), settings.Path(), in, out);

    const auto inputs = Matching("NV21_input_", "_1920_1080_1984.yuv");
    const auto raws = Matching("NV21U8_mOutputBuffer", ".bin");
    const auto outputs = Matching("NV21_Output", ".yuv");
    ASSERT_EQ(1u, inputs.size());
    ASSERT_EQ(1u, raws.size());
    ASSERT_EQ(1u, outputs.size());
    EXPECT_EQ(inputs.begin()->second, raws.begin()->second);
    EXPECT_EQ(inputs.begin()->second, outputs.begin()->second);
    EXPECT_TRUE(Bytes(in) == ReadAll(DumpDir() + inputs.begin()->first));
    EXPECT_TRUE(Bytes(out) == ReadAll(DumpDir() + outputs.begin()->first));

    // The raw dump: the output frame without its row gaps, then zeros, 3 bytes a pixel.
    const std::vector<uint8_t> raw = ReadAll(DumpDir() + raws.begin()->first);
    // 6220800 bytes. The loop below fills 1620 * 1920 = 3110400 of them, so a shorter file must
    // stop the test before the copy.
    ASSERT_EQ(1920u * 1080u * 3u, raw.size());
    std::vector<uint8_t> want(raw.size(), 0);
    // 1080 luma rows and 540 rows of interleaved chroma, both 1920 bytes wide. Row 1 moves from
    // offset 1984 to 1920, and the second half of the expected data stays zero.
    for (size_t y = 0; y < 1080 + 540; ++y) {
        std::copy(out.Data() + y * 1984, out.Data() + y * 1984 + 1920, want.begin() + y * 1920);
    }
    EXPECT_TRUE(want == raw);
    // The format's success lines: I for the input dump, E (as always logged) for the others.
    EXPECT_EQ(1u, cap.Count("NV21 mOutputU8Buffer WriteFile Sucess!", 4));
    EXPECT_EQ(2u, cap.Count("NV21 mOutputU8Buffer WriteFile Sucess!", 6));
}

}  // namespace
}  // namespace PLQ
