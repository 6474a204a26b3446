// Several handles at once, as a camera host drives them: a capture handle created and destroyed
// beside a running preview, and four handles processing in parallel. Every handle's Init
// registers the host's allocator with the process-wide pool allocator while the others
// allocate through it. Every frame is checked against what the identity model gives.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlgoHandle.h"
#include "LumaPluginTestUtil.h"

namespace {

using vtest::CameraFrame;

// One handle of `algoType` (1 text, 3 moiré) over the identity models, in its own directory.
struct LumaHandle {
    explicit LumaHandle(uint8_t algoType) {
        vtest::WriteSettings(dir.Path(),
                             algoType == 1 ? vtest::TextSettings() : vtest::DeMoireSettingsFile());
        algo = std::make_unique<vtest::AlgoHandle>(dir.Path(), algoType);
    }
    vtest::TempDir dir;
    std::unique_ptr<vtest::AlgoHandle> algo;
};

// Runs `frames` frames of 640 x 480 (2 x 2 patches) through `h`, each with its own content,
// and checks each output. Returns the number of frames that came back with RC_OK.
int ProcessFrames(LumaHandle& h, int frames, uint32_t seed) {
    int good = 0;
    for (int i = 0; i < frames; ++i) {
        CameraFrame in(640, 480, 640, i % 2 == 0 ? IMG_FORMAT_NV12 : IMG_FORMAT_NV21);
        CameraFrame out(640, 480, 640, in.img.format);
        in.FillRandom(seed + static_cast<uint32_t>(i));
        out.Fill(vtest::kUnwrittenByte);
        AlgoProcessParm param = vtest::ProcessParam(in, out, i + 1);
        const uint32_t ret = h.algo->Process(param);
        EXPECT_EQ(0u, ret) << "frame " << i;
        if (ret == 0) {
            vtest::ExpectIdentityFrame(in, out);
            ++good;
        }
    }
    return good;
}

// A preview handle processes frames while another thread creates and destroys handles of
// both luma algorithms, each registering the allocator anew.
TEST(ConcurrentHandles, OneProcessesWhileOthersAreCreatedAndDestroyed) {
    const int liveBefore = CameraHostLiveBuffers();
    LumaHandle preview(1);
    ASSERT_EQ(0u, preview.algo->initResult);
    std::atomic<bool> done{false};
    std::atomic<int> created{0};
    std::thread capture([&] {
        while (!done.load()) {
            LumaHandle h(created.load() % 2 == 0 ? 3 : 1);
            EXPECT_EQ(0u, h.algo->initResult);
            created.fetch_add(1);
        }
    });
    constexpr int kFrames = 10;
    EXPECT_EQ(kFrames, ProcessFrames(preview, kFrames, 100));
    done.store(true);
    capture.join();
    EXPECT_GE(created.load(), 1);
    preview.algo.reset();
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers()) << "buffers left behind";
}

// Four handles, text and moiré, each on its own thread, each frame its own content.
TEST(ConcurrentHandles, FourProcessInParallel) {
    const int liveBefore = CameraHostLiveBuffers();
    constexpr int kHandles = 4, kFrames = 4;
    std::vector<std::unique_ptr<LumaHandle>> handles;
    for (int i = 0; i < kHandles; ++i) {
        handles.push_back(std::make_unique<LumaHandle>(i % 2 == 0 ? 1 : 3));
        ASSERT_EQ(0u, handles.back()->algo->initResult);
    }
    std::vector<int> good(kHandles, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kHandles; ++i) {
        threads.emplace_back(
            [&, i] { good[i] = ProcessFrames(*handles[i], kFrames, 1000 * static_cast<uint32_t>(i + 1)); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (int i = 0; i < kHandles; ++i) {
        EXPECT_EQ(kFrames, good[i]) << "handle " << i;
    }
    handles.clear();
    EXPECT_EQ(liveBefore, CameraHostLiveBuffers()) << "buffers left behind";
}

}  // namespace
