// Which images a run takes and which files each one writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RunPlan.h"
#include "ToolProcess.h"

namespace tooltest {
namespace {

using varelo_tool::Algo;
using varelo_tool::ImageJob;
using varelo_tool::Options;
using varelo_tool::PlanRun;
using varelo_tool::RunPlan;

// Each test runs inside its own directory, so the relative paths given to PlanRun resolve there
// and can be compared as plain strings. TearDown moves the process out again before dir_ is
// destroyed, which happens after it. The working directory belongs to the whole process, so these
// tests cannot share one with threads that rely on it.
class RunPlanTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(chdir(dir_.Path().c_str()), 0); }
    void TearDown() override { chdir(VARELO_BINARY_DIR); }
    // One byte is no decodable image: these tests expect planning to go by names and file types,
    // not by content. A failing ASSERT here returns from the helper only, and the test itself goes
    // on.
    void Touch(const std::string& name) { ASSERT_TRUE(WriteBytes(dir_.File(name), {'x'})); }
    void Dir(const std::string& name) { ASSERT_EQ(mkdir(dir_.File(name).c_str(), 0777), 0); }
    TempDir dir_;
};

TEST_F(RunPlanTest, SingleInputNamesFiles) {
    Options o;
    // Neither a.png nor c.png is created, so a single named input is expected to be planned
    // without the file being there.
    o.inputs = {"a.png"};
    o.compare = "c.png";
    RunPlan plan;
    std::string error;
    ASSERT_TRUE(PlanRun(o, "", plan, error)) << error;
    EXPECT_FALSE(plan.batch);
    ASSERT_EQ(plan.jobs.size(), 1u);
    // A bare name lies in ".", hence the "./" before the stem, the algorithm's suffix and ".png".
    EXPECT_EQ(plan.jobs[0].output, "./a_text.png");
    EXPECT_EQ(plan.jobs[0].compare, "c.png");
    EXPECT_TRUE(plan.directories.empty());

    // No input: the sample.
    o.inputs.clear();
    o.algo = Algo::kMoire;
    // A fresh plan, so the job checked below cannot be left over from the first call.
    plan = RunPlan();
    ASSERT_TRUE(PlanRun(o, "/s/page.png", plan, error)) << error;
    EXPECT_EQ(plan.jobs[0].input, "/s/page.png");
}

// A directory gives its images in name order, without the tool's own results, hidden files
// or other files; the output options name directories.
TEST_F(RunPlanTest, DirectoryBatch) {
    Dir("shots");
    Dir("refs");
    // Listed out of name order, so the expected a, b, c has to come from sorting. b.JPG also
    // checks that an upper-case extension counts as an image.
    for (const char* name : {"b.JPG", "a.png", "c.jpeg", ".hidden.png", "notes.txt", "a_text.png",
                             "a_text_compare.png", "a_rgb.png", "b_moire.png", "b_rgb_compare.png"}) {
        Touch(std::string("shots/") + name);
    }
    // A directory with an image's name: choosing by extension alone would make it a fourth job.
    Dir("shots/sub.png");
    Touch("refs/a.png");
    Touch("refs/b.png");  // found by its stem
    Options o;
    o.inputs = {"shots"};
    o.output = "out";
    o.rawOutput = "raw";
    o.compare = "cmp";
    o.reference = "refs";
    o.format = varelo_tool::FrameFormat::kNv21;
    RunPlan plan;
    std::string error;
    ASSERT_TRUE(PlanRun(o, "", plan, error)) << error;
    EXPECT_TRUE(plan.batch);
    // None of the three exists yet; the plan succeeds all the same and lists them in the order
    // output, raw output, compare.
    EXPECT_EQ(plan.directories, (std::vector<std::string>{"out", "raw", "cmp"}));
    std::vector<std::string> inputs;
    for (const ImageJob& job : plan.jobs) {
        inputs.push_back(job.input);
    }
    // Results of any algorithm are skipped, not only this one's.
    EXPECT_EQ(inputs, (std::vector<std::string>{"shots/a.png", "shots/b.JPG", "shots/c.jpeg"}));
    const ImageJob& a = plan.jobs[0];
    EXPECT_EQ(a.output, "out/a_text.png");
    EXPECT_EQ(a.rawOutput, "raw/a_text.nv21");
    EXPECT_EQ(a.compare, "cmp/a_text_compare.png");
    EXPECT_EQ(a.reference, "refs/a.png");
    EXPECT_EQ(plan.jobs[1].reference, "refs/b.png");
    // Known before anything runs: the image runs unmeasured.
    EXPECT_EQ(plan.jobs[2].reference, "");
    EXPECT_EQ(plan.warnings,
              (std::vector<std::string>{"no reference for 'shots/c.jpeg' in 'refs': it runs unmeasured"}));
}

TEST_F(RunPlanTest, RawFramesAndDefaultOutputsOfABatch) {
    Dir("frames");
    for (const char* name : {"x.nv12", "y.rgb16", "z.png", "w.yuv"}) {
        Touch(std::string("frames/") + name);
    }
    Options o;
    o.inputs = {"frames"};
    // With a raw frame size set, the batch takes raw frames instead of pictures: z.png is left
    // out, and so is w.yuv, whose extension is not taken as a layout.
    o.rawWidth = o.rawHeight = 8;
    o.rawOutput = "raw";
    o.algo = Algo::kRgb;
    RunPlan plan;
    std::string error;
    ASSERT_TRUE(PlanRun(o, "", plan, error)) << error;
    ASSERT_EQ(plan.jobs.size(), 2u);
    EXPECT_EQ(plan.jobs[0].input, "frames/x.nv12");
    EXPECT_EQ(plan.jobs[0].output, "frames/x_rgb.png") << "beside the input without -o";
    EXPECT_EQ(plan.jobs[0].rawOutput, "raw/x_rgb.nv12") << "the layout of its input";
    // The extension is chosen per job: one run gives .nv12 for x and .rgb16 for y.
    EXPECT_EQ(plan.jobs[1].rawOutput, "raw/y_rgb.rgb16");
}

TEST_F(RunPlanTest, Refusals) {
    Dir("empty");
    Dir("refs");
    Touch("a.png");
    Touch("a.jpg");
    // A regular file that stands where a directory is needed, as the output and as the reference,
    // and serves as an input that --json would overwrite.
    Touch("file");
    // The name a.png's result gets. Without -o the result ./a_text.png hits this input, although
    // the input is spelled without "./"; with -o refs it hits the reference of the same name.
    Touch("a_text.png");
    Touch("refs/a_text.png");
    // `json` comes last and has a default, so the rows that do not concern --json can leave it
    // out.
    struct Case {
        std::vector<std::string> inputs;
        std::string output, reference;
        std::string message;
        std::string json = "";
    } cases[] = {
        {{}, "", "", "no input given and no bundled sample found"},
        {{"empty"}, "", "", "directory 'empty' holds no PNG or JPEG images"},
        {{"a.png", "a.jpg"}, "out", "", "'a.png' and 'a.jpg' would both write 'out/a_text.png'"},
        {{"a.png", "a_text.png"}, "", "", "'a.png' would write over the input './a_text.png'"},
        {{"a.png", "a.jpg"},
         "file",
         "",
         "-o names a directory when several images are run, but 'file' is a file"},
        {{"a.png", "a.jpg"}, "out", "file", "--reference names a directory of references"},
        {{"a.png", "a_text.png"}, "refs", "refs", "'a.png' would write over the reference 'refs/a_text.png'"},
        {{"a.png", "a.jpg"}, "-", "", "-o - writes one picture to standard output"},
        {{"a.png", "file"}, "out", "", "--json 'file' would write over the input 'file'", "file"},
        {{"a.png", "file"},
         "out",
         "",
         "--json 'out/a_text.png' would write over a result of 'a.png'",
         "out/a_text.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.inputs));
        Options o;
        o.inputs = c.inputs;
        o.output = c.output;
        o.reference = c.reference;
        o.json = c.json;
        // Plan and error are new for each case, so a message from the previous row cannot satisfy
        // the search below.
        RunPlan plan;
        std::string error;
        EXPECT_FALSE(PlanRun(o, "", plan, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace tooltest
