// Model loading of NPUEngine: the file is read whole and handed to the adapter; every
// failure to read it is a result code and a log line, with no load attempted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>

#include "LogCapture.h"
#include "NPUEngineTestUtil.h"
#include "nn/NPUEngine.h"
#include "util/ResultCode.h"

namespace {

using namespace npu_test;
using PLQ::NPUEngine;

std::string TempFile(const std::string& name) {
    return testing::TempDir() + name;
}

// An engine with its manager made, as the tiling engine leaves it before loading.
struct ReadyEngine {
    ReadyEngine() {
        engine.modelName = "model.bin";
        tensor = engine.CreateTensorBuffer(1, 1, 4, 4, NN_DATA_TYPE_FLOAT32, "input");
    }
    ~ReadyEngine() { NNTensorBufferDestroy(tensor); }
    NPUEngine engine;
    NNTensorHandle tensor;
};

TEST(NPUEngineLoad, LoadsTheFileAndFillsTheLoadRecord) {
    ReadyEngine e;
    e.engine.modelName = "text_enhance_fp.bin";
    const std::string dir = ModelDir() + "TextSR/";
    const std::string name = "text_enhance_fp.bin";
    std::ifstream file(dir + name, std::ios::binary | std::ios::ate);
    const auto fileSize = static_cast<uint32_t>(file.tellg());

    vtest::LogCapture cap;
    const uint64_t loads = Counts().modelLoad;
    const PLQ::NetPatchParam p = ModelRecord(dir, name);
    ASSERT_EQ(PLQ::RC_OK, e.engine.Initilize(&p)) << cap.Dump();
    EXPECT_EQ(loads + 1, Counts().modelLoad);

    const NNAdapterTestLastCalls last = LastCalls();
    const ModelLoadConfig& c = last.loadConfig;
    EXPECT_EQ(1u, last.loadCount);
    EXPECT_STREQ("text_enhance_fp.bin", last.loadModelName);
    EXPECT_EQ(static_cast<const void*>(e.engine.modelName.c_str()), static_cast<const void*>(c.modelName));
    EXPECT_EQ(fileSize, c.modelSize);
    EXPECT_EQ(0x43414645u, c.magic);
    EXPECT_EQ(1u, c.param0);
    EXPECT_EQ(2u, c.param1);
    EXPECT_EQ(1u, c.param2);
    EXPECT_EQ(1u, c.param3);
    for (uint8_t b : c.reserved1) {
        ASSERT_EQ(0, b);
    }
    for (uint8_t b : c.reserved2) {
        ASSERT_EQ(0, b);
    }
    EXPECT_TRUE(cap.HasLine("Initilize", "NPUEngine Initilize modelName: text_enhance_fp.bin", 4))
        << cap.Dump();
    EXPECT_TRUE(cap.HasLine("Initilize", "NPUEngine Initilize model_file: " + dir + name, 4));
    EXPECT_EQ(0u, cap.Count("", kError));
}

TEST(NPUEngineLoad, UnreadableFilesFailBeforeTheAdapter) {
    // A regular file larger than a signed 32-bit size (sparse, so it costs no space).
    const std::string big = TempFile("npu_engine_too_large.bin");
    int fd = open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const bool haveBig = ftruncate(fd, off_t(3) << 30) == 0;
    close(fd);

    // sysfs reports 4096 bytes for an attribute and then reads a few: a real short read.
    const std::string sysDir = "/sys/devices/system/cpu/";
    const bool haveSys = access((sysDir + "online").c_str(), R_OK) == 0;

    struct Case {
        std::string dir, name;
        uint32_t code;
        std::string logged;  // start of the error line
        bool available;
    };
    const Case cases[] = {
        {ModelDir() + "test/", "no_such_model.bin", PLQ::RC_OpenFailed,
         "fopen failed: " + ModelDir() + "test/no_such_model.bin", true},
        {"/nonexistent-dir/", "x.bin", PLQ::RC_OpenFailed, "fopen failed: /nonexistent-dir/x.bin", true},
        {sysDir, "online", PLQ::RC_Error, "fread failed readSize = ", haveSys},
        {testing::TempDir(), "npu_engine_too_large.bin", PLQ::RC_OpenFailed,
         "model file " + big + " holds 3221225472 bytes, more than the limit of 268435456 bytes for a model",
         haveBig},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dir + k.name);
        if (!k.available) {
            ADD_FAILURE() << "fixture not available on this machine";
            continue;
        }
        ReadyEngine e;
        vtest::LogCapture cap;
        const uint64_t calls = TotalCalls();
        const PLQ::NetPatchParam p = ModelRecord(k.dir, k.name);
        EXPECT_EQ(k.code, e.engine.Initilize(&p));
        EXPECT_EQ(calls, TotalCalls()) << "the adapter was called";
        ASSERT_EQ(1u, cap.Count("", kError)) << cap.Dump();
        std::string text;
        for (const auto& l : cap.Lines()) {
            if (l.priority == kError) {
                text = l.text;
            }
        }
        EXPECT_EQ(0u, text.find("[Initilize    , ")) << text;
        EXPECT_NE(std::string::npos, text.find("] " + k.logged)) << text;
        if (k.code == PLQ::RC_Error) {
            EXPECT_NE(std::string::npos, text.find(", size = 4096")) << text;
        }
    }
    unlink(big.c_str());
}

// An empty file is read as zero bytes and handed over; the adapter refuses it.
TEST(NPUEngineLoad, EmptyFileReachesTheAdapterAndFails) {
    const std::string name = "npu_engine_empty.bin";
    { std::ofstream(TempFile(name), std::ios::binary); }
    ReadyEngine e;
    vtest::LogCapture cap;
    const uint64_t loads = Counts().modelLoad;
    const std::string dir = testing::TempDir();
    const PLQ::NetPatchParam p = ModelRecord(dir, name);
    EXPECT_EQ(PLQ::RC_NpuFailed, e.engine.Initilize(&p));
    EXPECT_EQ(loads + 1, Counts().modelLoad);
    EXPECT_EQ(0u, LastCalls().loadConfig.modelSize);
    EXPECT_TRUE(cap.HasLine("Initilize", "Initilize LoadFromBuffer Fail! ret=3, \n", kError)) << cap.Dump();
    unlink(TempFile(name).c_str());
}

TEST(NPUEngineLoad, JunkModelFileFailsInTheAdapter) {
    const std::string name = "npu_engine_junk.bin";
    { std::ofstream(TempFile(name), std::ios::binary) << "definitely not a network"; }
    ReadyEngine e;
    vtest::LogCapture cap;
    const std::string dir = testing::TempDir();
    const PLQ::NetPatchParam p = ModelRecord(dir, name);
    EXPECT_EQ(PLQ::RC_NpuFailed, e.engine.Initilize(&p));
    EXPECT_TRUE(cap.HasLine("Initilize", "Initilize LoadFromBuffer Fail! ret=3, \n", kError)) << cap.Dump();
    unlink(TempFile(name).c_str());

    // The engine loads a good model afterwards.
    const std::string goodDir = ModelDir() + "test/";
    const std::string goodName = "identity_1ch_fp.bin";
    const PLQ::NetPatchParam good = ModelRecord(goodDir, goodName);
    EXPECT_EQ(PLQ::RC_OK, e.engine.Initilize(&good));
}

// Loading needs the manager that the first tensor creates; without it the adapter refuses.
TEST(NPUEngineLoad, LoadWithoutManagerFails) {
    NPUEngine engine;
    const std::string dir = ModelDir() + "test/";
    const std::string name = "identity_1ch_fp.bin";
    const PLQ::NetPatchParam p = ModelRecord(dir, name);
    EXPECT_EQ(PLQ::RC_NpuFailed, engine.Initilize(&p));
}

// A missing record or missing strings in it fail like an unreadable file, without a crash.
TEST(NPUEngineLoad, MissingRecordOrNames) {
    ReadyEngine e;
    vtest::LogCapture cap;
    const uint64_t calls = TotalCalls();
    EXPECT_EQ(PLQ::RC_InvalidArgument, e.engine.Initilize(nullptr));
    EXPECT_TRUE(cap.HasLine("Initilize", "Input null patchParam.", kError)) << cap.Dump();
    PLQ::NetPatchParam p;  // modelPath and ptrModelName null
    EXPECT_EQ(PLQ::RC_OpenFailed, e.engine.Initilize(&p));
    EXPECT_TRUE(cap.HasLine("Initilize", "fopen failed: : No such file or directory", kError)) << cap.Dump();
    EXPECT_EQ(calls, TotalCalls());
}

// Files that are not models are refused before anything is read or allocated, naming the
// file: a FIFO without a writer (which a plain open would wait on for ever: the load runs on
// its own thread, and should it hang the test opens the write end so that it ends), a
// directory, and a file one byte above the size limit (sparse, so it costs no space). The
// reasons come from the system where it gives one.
TEST(NPUEngineLoad, NonModelFilesAreRefusedBeforeReading) {
    const std::string dir = testing::TempDir() + "npu_engine_odd_files/";
    ASSERT_EQ(0, std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "sub.bin'").c_str()));
    ASSERT_EQ(0, mkfifo((dir + "fifo.bin").c_str(), 0600));
    const int fd = open((dir + "over.bin").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, (off_t(256) << 20) + 1));
    close(fd);
    struct Case {
        const char* name;
        std::string line;
    } cases[] = {
        {"fifo.bin", "fopen failed: " + dir + "fifo.bin: not a regular file (FIFO)"},
        {"sub.bin", "fopen failed: " + dir + "sub.bin: not a regular file (directory)"},
        {"over.bin",
         "model file " + dir +
             "over.bin holds 268435457 bytes, more than the limit of 268435456 bytes for a model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadyEngine e;
        vtest::LogCapture cap;
        const uint64_t calls = TotalCalls();
        const std::string name = c.name;
        const PLQ::NetPatchParam p = ModelRecord(dir, name);
        auto result = std::async(std::launch::async, [&] { return e.engine.Initilize(&p); });
        const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!returned) {
            const int writer = open((dir + name).c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                close(writer);
            }
        }
        EXPECT_TRUE(returned) << "the load waited on the file";
        EXPECT_EQ(PLQ::RC_OpenFailed, result.get());
        EXPECT_EQ(calls, TotalCalls()) << "the adapter was called";
        EXPECT_TRUE(cap.HasLine("Initilize", c.line, kError)) << cap.Dump();
    }
    EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}

}  // namespace
