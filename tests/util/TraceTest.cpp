#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <opencv2/core/persistence.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "HostAndroid.h"
#include "util/Trace.h"

namespace {

// Run with the systrace switch on and VARELO_TRACE_FILE set.
TEST(Trace, SectionsFormValidJsonWithMatchedEvents) {
    const char* path = std::getenv("VARELO_TRACE_FILE");
    ASSERT_NE(path, nullptr);
    PLQ::TraceBegin("outer");
    {
        PLQ::TraceSection inner("inner \"quoted\"");
        PLQ::TraceSection ended("ended early");
        ended.End();
        ended.End();  // a second End() does nothing
    }
    PLQ::TraceEnd();
    HostTraceClose();

    // The file is a JSON array (chrome's trace-event format); the parser wants an object
    // at the top, so the array is wrapped in one.
    std::ifstream in(path);
    std::stringstream text;
    text << "{\"traceEvents\":" << in.rdbuf() << "}";
    cv::FileStorage fs(text.str(),
                       cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
    ASSERT_TRUE(fs.isOpened());
    cv::FileNode root = fs["traceEvents"];
    ASSERT_TRUE(root.isSeq());
    int depth = 0;
    std::vector<std::string> names;
    for (const auto& ev : root) {
        std::string ph = (std::string)ev["ph"];
        EXPECT_GT((int)ev["pid"], 0);
        EXPECT_GT((int)ev["tid"], 0);
        EXPECT_GT((double)ev["ts"], 0.0);
        if (ph == "B") {
            ++depth;
            names.push_back((std::string)ev["name"]);
        } else {
            ASSERT_EQ(ph, "E");
            --depth;
            ASSERT_GE(depth, 0);
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(names, (std::vector<std::string>{"outer", "inner \"quoted\"", "ended early"}));
}

}  // namespace
