// The host compute framework on the machine's OpenCL device: programs, kernels by name,
// counted init, tasks and the zero-copy import of a memory pool.
#include <DMR.h>
#include <gtest/gtest.h>

#include <cstring>

#include "ClTestUtil.h"
#include "FakePool.h"
#include "LogCapture.h"

namespace {

using DMR::COCLTask;

// A null-free way to get a session in one call; an empty `program` adds none. Whether the program
// builds shows only in what InitRuntime returns, so callers still have to call it and pair it with
// UninitRuntime.
std::shared_ptr<DMR::ISession> SessionWith(const std::string& program, bool required) {
    auto session = DMR::CreateSession();
    session->SetName("test");
    if (!program.empty()) {
        session->AddProgram(program.c_str(), required);
    }
    return session;
}

// The task serves for the lookup alone and is never submitted, so asking changes nothing in the
// session's queue.
bool HasKernel(const std::shared_ptr<DMR::ISession>& session, const char* name) {
    COCLTask task(name, session);
    return task.GetKernelByName();
}

TEST(DMRSession, BuiltProgramMakesItsKernelsFindable) {
    auto session = SessionWith(vtest::DeblurProgramPath(), true);
    ASSERT_EQ(DMR::InitRuntime(session), DMR::DMR_OK);

    struct Case {
        const char* kernel;
        cl_uint args;
    };
    // The six arguments are source, destination, width, height, stride and the chroma offset; the
    // way back takes the first five. A kernel whose parameter list changes fails here, before a
    // caller sets an argument at the wrong index.
    for (const Case& c : {Case{"clYUVtoRGB", 6}, Case{"clRgbToNv12_stridewidth", 5}}) {
        COCLTask task(c.kernel, session);
        ASSERT_TRUE(task.GetKernelByName()) << c.kernel;
        // Starts at 0, which matches neither case, so a failed query cannot pass.
        cl_uint args = 0;
        clGetKernelInfo(task.GetKernel(), CL_KERNEL_NUM_ARGS, sizeof(args), &args, nullptr);
        EXPECT_EQ(args, c.args) << c.kernel;
    }
    vtest::LogCapture cap;
    EXPECT_FALSE(HasKernel(session, "clNoSuchKernel"));
    EXPECT_TRUE(cap.Has("no kernel named clNoSuchKernel", 6)) << cap.Dump();
    DMR::UninitRuntime(session);
}

TEST(DMRSession, ProgramThatFailsIsLoggedAndForgotten) {
    std::string broken =
        vtest::WriteTempFile("broken.cl", "__kernel void Broken(__global int* p) { p[0] = ; }\n");
    std::string missing = testing::TempDir() + "no_such_program.cl";
    struct Case {
        std::string path;
        bool required;
        int32_t init;
        const char* logged;
    };
    // `required` decides only what InitRuntime returns: the broken source logs its build log
    // either way, but as an optional program it leaves the result at DMR_OK.
    const Case cases[] = {
        {broken, true, DMR::DMR_ERR_PROGRAM, "build log:"},
        {broken, false, DMR::DMR_OK, "build log:"},
        {missing, true, DMR::DMR_ERR_PROGRAM, "cannot read program"},
    };
    for (const Case& c : cases) {
        vtest::LogCapture cap;
        auto session = SessionWith(c.path, c.required);
        EXPECT_EQ(DMR::InitRuntime(session), c.init) << c.path;
        EXPECT_TRUE(cap.Has(c.logged, 6)) << cap.Dump();
        // Forgotten: the next init neither fails on it again nor logs it again.
        cap.Clear();
        EXPECT_EQ(DMR::InitRuntime(session), DMR::DMR_OK);
        EXPECT_FALSE(cap.Has(c.logged)) << cap.Dump();
        // One call for each InitRuntime above, including the one that may have returned
        // DMR_ERR_PROGRAM.
        DMR::UninitRuntime(session);
        DMR::UninitRuntime(session);
    }
}

TEST(DMRSession, InitCallsAreCountedAndTheLastUninitReleasesThePrograms) {
    auto session = SessionWith("", false);
    ASSERT_EQ(DMR::InitRuntime(session), DMR::DMR_OK);  // a user without programs
    // Added while the runtime is already up; the second InitRuntime has to build it, not just
    // raise the count. Two inits then need two uninits: the kernel is still found after the first
    // and gone after the second.
    session->AddProgram(vtest::DeblurProgramPath().c_str(), true);
    ASSERT_EQ(DMR::InitRuntime(session), DMR::DMR_OK);  // a second user with one
    DMR::UninitRuntime(session);
    EXPECT_TRUE(HasKernel(session, "clYUVtoRGB"));  // the other user still holds the runtime
    DMR::UninitRuntime(session);
    EXPECT_FALSE(HasKernel(session, "clYUVtoRGB"));

    // The count is back at zero here, so one more UninitRuntime is harmless to the caller: it
    // returns DMR_OK and leaves a warning.
    vtest::LogCapture cap;
    EXPECT_EQ(DMR::UninitRuntime(session), DMR::DMR_OK);
    EXPECT_TRUE(cap.Has("UninitRuntime without InitRuntime", 5));
}

TEST(DMRSession, ForeignOrEmptySessionIsRefused) {
    std::shared_ptr<DMR::ISession> none;
    EXPECT_EQ(DMR::InitRuntime(none), DMR::DMR_ERR_INVALID_SESSION);
    EXPECT_EQ(DMR::UninitRuntime(none), DMR::DMR_ERR_INVALID_SESSION);
    EXPECT_EQ(DMR::GetOCLInterface(nullptr), nullptr);
    // A task can be made over an empty session; the lookup is what reports it, by returning false.
    COCLTask task("clYUVtoRGB", none);
    EXPECT_FALSE(task.GetKernelByName());
}

// Gives each test its own session with the fill kernel and a memory pool. The pool is a member, so
// it outlives TearDown and its memory is still mapped while the runtime is released.
class DMRTaskTest : public testing::Test {
  protected:
    void SetUp() override {
        session = SessionWith(vtest::WriteTempFile("fill.cl", vtest::kFillProgram), true);
        ASSERT_EQ(DMR::InitRuntime(session), DMR::DMR_OK);
        ocl = DMR::GetOCLInterface(session.get());
        ASSERT_NE(ocl, nullptr);
        ASSERT_TRUE(pool.ok());
    }
    void TearDown() override { DMR::UninitRuntime(session); }

    // A task that fills `bytes` bytes of `mem` with `value`.
    std::shared_ptr<COCLTask> FillTask(cl_mem* mem, size_t* bytes, cl_uchar* value) {
        // clSetKernelArg copies the values behind `mem` and `value`, so these need to live only
        // for this call. `bytes` is different: the launch reads it through the pointer, so the
        // caller's variable must stay alive until Submit.
        auto task = std::make_shared<COCLTask>("Fill", session);
        EXPECT_TRUE(task->GetKernelByName());
        cl_kernel k = task->GetKernel();
        EXPECT_EQ(clSetKernelArg(k, 0, sizeof(cl_mem), mem), CL_SUCCESS);
        EXPECT_EQ(clSetKernelArg(k, 1, sizeof(cl_uchar), value), CL_SUCCESS);
        cl_command_queue queue = ocl->GetCommandQueue();
        // Captured by value because the launch runs after this method has returned. Each work item
        // writes one byte, so the global size is the byte count.
        task->SetLaunch([queue, k, bytes]() -> int32_t {
            return clEnqueueNDRangeKernel(queue, k, 1, nullptr, bytes, nullptr, 0, nullptr, nullptr);
        });
        return task;
    }

    std::shared_ptr<DMR::ISession> session;
    DMR::IOCLInterface* ocl = nullptr;
    vtest::FakePool pool{1 << 16, 1};
};

TEST_F(DMRTaskTest, KernelWritesLandInTheImportedPool) {
    // Starts as a failure, so the import has to write 0 itself to pass.
    int32_t status = -1;
    cl_mem mem = ocl->GetImportMemFn()(pool.map(), pool.fd(), pool.size(), &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(mem, nullptr);
    // The same address on both sides means that the buffer uses the pool's memory directly and no
    // copy was made.
    EXPECT_EQ(vtest::HostPtr(mem), pool.map());

    size_t bytes = pool.size();
    cl_uchar value = 0x5A;
    auto task = FillTask(&mem, &bytes, &value);
    EXPECT_EQ(task->Submit(), 0);
    // The enqueue does not wait for the kernel, so the pool may be compared only after this
    // returns.
    EXPECT_EQ(task->WaitFinish(), 0);
    std::vector<uint8_t> expected(pool.size(), 0x5A);
    EXPECT_EQ(std::memcmp(pool.map(), expected.data(), expected.size()), 0);
    // The caller owns the reference that the import returned.
    clReleaseMemObject(mem);
}

TEST_F(DMRTaskTest, StatusComesFromTheLaunch) {
    COCLTask failing("Fill", session);
    // A launch that returns non-zero makes Submit return that value, and WaitFinish repeats it. No
    // kernel is looked up for these tasks, as Submit depends on the launch and the status alone.
    failing.SetLaunch([] { return int32_t{CL_INVALID_KERNEL_ARGS}; });
    EXPECT_EQ(failing.Submit(), CL_INVALID_KERNEL_ARGS);
    EXPECT_EQ(failing.WaitFinish(), CL_INVALID_KERNEL_ARGS);

    COCLTask nothing("Fill", session);
    EXPECT_EQ(nothing.Submit(), DMR::DMR_ERR_NO_LAUNCH);
    EXPECT_EQ(nothing.WaitFinish(), DMR::DMR_ERR_NO_LAUNCH);

    // This task has no launch either, yet it reports the preset status and not DMR_ERR_NO_LAUNCH:
    // an earlier failure takes precedence, so a failed argument call is not masked.
    COCLTask preset("Fill", session);
    preset.SetStatus(CL_INVALID_ARG_SIZE);
    EXPECT_EQ(preset.Submit(), CL_INVALID_ARG_SIZE);  // an earlier failure is kept
}

TEST_F(DMRTaskTest, ImportRefusesWhatIsNotAPool) {
    DMR::ImportMemFn import = ocl->GetImportMemFn();
    struct Case {
        void* address;
        int32_t fd;
        size_t size;
    };
    const Case cases[] = {
        {pool.map(), -1, pool.size()},             // no descriptor
        {pool.map(), pool.fd(), pool.size() * 2},  // larger than the pool behind the descriptor
        {nullptr, pool.fd(), pool.size()},
    };
    for (const Case& c : cases) {
        // Starts as success, the reverse of the test above, so a refusal has to set an error as
        // well as return null.
        int32_t status = 0;
        EXPECT_EQ(import(c.address, c.fd, c.size, &status), nullptr);
        EXPECT_NE(status, 0);
    }
}

}  // namespace
