// The settings file reader: loading a file once and reading items from direct children.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "LogCapture.h"
#include "SettingsFile.h"
#include "config/CXMLParseBase.h"
#include "util/ResultCode.h"

namespace {

using PLQ::CXMLParseBase;

// Checks the settings reader from file to typed value. The first tests write a file into a
// temporary directory, call ReadConfig and compare the return code, the root element and the
// logged error. The fixture tests load a small document once, then hand its root to the free
// functions that read integer items, text items and groups. An item goes in holding its default
// and comes out holding the result, so both the code and the value are checked. Error lines are
// matched at priority kE.
constexpr int kE = 6;

// One way for loading to fail. The expected line is searched for inside the logged text, so it may
// be only a fragment: "unclosed" stops after "Error code" and leaves the number open.
struct LoadCase {
    const char* label;
    const char* content;  // null: the file does not exist
    uint32_t code;
    const char* function;
    const char* line;  // "<path>" stands for the file's path
};

// Replaces the first "<path>" only; 6 is the length of that marker. With "/t/a.xml", "xml <path>
// open failed!" becomes "xml /t/a.xml open failed!". Text without the marker comes back unchanged.
// The parameter is a copy, so the case table is not altered.
std::string WithPath(std::string text, const std::string& path) {
    size_t at = text.find("<path>");
    return at == std::string::npos ? text : text.replace(at, 6, path);
}

TEST(XmlReaderTest, FailuresOfLoadingAFileAreLoggedAndCoded) {
    const LoadCase cases[] = {
        {"missing", nullptr, PLQ::RC_RWFailed, "ReadConfig",
         "fopen failed: <path>: No such file or directory"},
        {"empty", "", PLQ::RC_RWFailed, "ReadConfig", "failed to ftell file = <path>, fileSize:0"},
        {"comment only", "<!-- nothing but a comment -->\n", PLQ::RC_RWFailed, "ReadConfig",
         "xml find RootElement failed!"},
        // The reader's own message, with the line of the error.
        {"malformed", "<root>\n  <NetInputH>1</NetInputW>\n</root>", PLQ::RC_OpenFailed, "ReadConfig",
         "xml <path> open failed! Error code 14: Error=XML_ERROR_MISMATCHED_ELEMENT ErrorID=14 (0xe) Line "
         "number=2: XMLElement name=NetInputH"},
        {"unclosed", "<root><a>1</a>", PLQ::RC_OpenFailed, "ReadConfig",
         "xml <path> open failed! Error code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vtest::SettingsDir dir;
        // Built by hand because the "missing" case never calls Write, yet needs the same path
        // Write would have used.
        std::string path = dir.Dir() + "/settings.xml";
        // Null and "" are different cases: null leaves no file at all, while "" creates one of
        // zero bytes, which opens but is refused for its size.
        if (c.content != nullptr) {
            dir.Write("settings.xml", c.content);
        }
        // Started before the reader is constructed and renewed for each case, so the count below
        // covers exactly one load.
        vtest::LogCapture cap;
        CXMLParseBase reader(path);
        EXPECT_EQ(reader.ReadConfig(), c.code);
        EXPECT_EQ(reader.RootElement(), nullptr);
        std::string expected = WithPath(c.line, path);
        size_t lines = 0;
        for (const auto& l : cap.Lines()) {
            if (l.priority == kE && l.tag == "PLQ.VareloAlgo.XMLParseBase") {
                ++lines;
                EXPECT_NE(l.text.find(expected), std::string::npos) << l.text;
                // The 15 characters are the bracket, the ten letters of the name, three spaces and
                // the comma. Changing the log prefix's padding breaks this check.
                EXPECT_EQ(l.text.compare(0, 15, "[ReadConfig   ,"), 0) << l.text;
            }
        }
        EXPECT_EQ(lines, 1u) << cap.Dump();
    }
}

// On Linux a plain fopen for reading can succeed on a directory, so the expected message names the
// file type instead of a system error text.
TEST(XmlReaderTest, ADirectoryIsRefusedWithoutCrashing) {
    vtest::SettingsDir dir;
    vtest::LogCapture cap;
    CXMLParseBase reader(dir.Dir());
    EXPECT_EQ(reader.ReadConfig(), PLQ::RC_RWFailed);
    EXPECT_EQ(cap.Count("", kE), 1u) << cap.Dump();
    EXPECT_TRUE(
        cap.HasLine("ReadConfig", "fopen failed: " + dir.Dir() + ": not a regular file (directory)", kE))
        << cap.Dump();
}

// A FIFO without a writer would block a plain open for ever; it is refused at once. The read
// runs on its own thread, and should it hang, the test opens the write end itself so that the
// reader sees the end of the file and the test ends.
TEST(XmlReaderTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    vtest::SettingsDir dir;
    const std::string path = dir.Dir() + "/textSRconfig.xml";
    // Fatal on failure: without the FIFO the read would fail as a missing file, with the same
    // return code.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    vtest::LogCapture cap;
    CXMLParseBase reader(path);
    // The launch policy forces a separate thread; a deferred call would run only inside get() and
    // could block the test there. The lambda refers to the reader, which is declared earlier and
    // so outlives the future.
    auto result = std::async(std::launch::async, [&reader] { return reader.ReadConfig(); });
    // Ten seconds is only the upper limit; the wait ends as soon as ReadConfig returns.
    const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // With O_NONBLOCK this open fails at once if nobody has the FIFO open for reading, instead
        // of blocking the test too. If the reader is waiting, it succeeds and lets it go on.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
        }
    }
    EXPECT_TRUE(returned) << "ReadConfig waited for a writer";
    // get() blocks until the thread is done, so it must come after the rescue above.
    EXPECT_EQ(result.get(), PLQ::RC_RWFailed);
    EXPECT_TRUE(cap.HasLine("ReadConfig", "fopen failed: " + path + ": not a regular file (FIFO)", kE))
        << cap.Dump();
}

TEST(XmlReaderTest, ALoadedFileIsNotReadAgain) {
    vtest::SettingsDir dir;
    std::string path = dir.Write("settings.xml", "<anyRoot><k>1</k></anyRoot>");
    CXMLParseBase reader(path);
    ASSERT_EQ(reader.ReadConfig(), PLQ::RC_OK);
    const tinyxml2::XMLElement* root = reader.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name(), "anyRoot");
    // With the file gone, a second real read would end in RC_RWFailed, as in the "missing" case.
    // The unchanged root pointer then shows that the parsed document was kept.
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_EQ(reader.ReadConfig(), PLQ::RC_OK);
    EXPECT_EQ(reader.RootElement(), root);
}

// Reads items from the root of `xml`.
class XmlItemTest : public ::testing::Test {
  protected:
    // Elements from an earlier Load must not be used after another one, since the reader behind
    // them is replaced. A failed load is recorded but does not stop the test.
    const tinyxml2::XMLElement* Load(const std::string& xml) {
        path_ = dir_.Write("items.xml", xml);
        reader_ = std::make_unique<CXMLParseBase>(path_);
        EXPECT_EQ(reader_->ReadConfig(), PLQ::RC_OK);
        return reader_->RootElement();
    }
    // Declared before reader_, so it is destroyed after it.
    vtest::SettingsDir dir_;
    std::string path_;
    std::unique_ptr<CXMLParseBase> reader_;
};

// Unusable text is not an error here: "abc" and an empty element return RC_OK and leave 99 in
// place. Of two elements with the same name the first one counts.
TEST_F(XmlItemTest, IntegerTextConvertsOrKeepsTheDefault) {
    const tinyxml2::XMLElement* root = Load(
        "<r><good>-17</good><word>abc</word><empty></empty><spaced> 42 "
        "</spaced><twice>1</twice><twice>2</twice>"
        "</r>");
    struct {
        const char* key;
        int32_t expected;
    } cases[] = {{"good", -17}, {"word", 99}, {"empty", 99}, {"spaced", 42}, {"twice", 1}};
    for (const auto& c : cases) {
        PLQ::XmlIntItem item{c.key, 99};
        EXPECT_EQ(PLQ::GetXMLIntValue(root, item), PLQ::RC_OK) << c.key;
        EXPECT_EQ(item.value, c.expected) << c.key;
    }
}

// A number that does not fit the item's 32 bits is refused, naming the item and the file,
// instead of being kept wrapped (99999999999 used to become 1215752191). Hexadecimal text is
// a 32-bit pattern, as the XML library reads it.
TEST_F(XmlItemTest, NumbersBeyondThirtyTwoBitsAreRefused) {
    const tinyxml2::XMLElement* root = Load(
        "<r><big>99999999999</big><max>2147483647</max><over>2147483648</over><min>-2147483648</min>"
        "<under>-2147483649</under><huge>123456789012345678901234567890</huge><hexAll>0xFFFFFFFF</hexAll>"
        "<hexOver>0x100000000</hexOver><spacedBig> 4294967296 </spacedBig><trailing>12abc</trailing></r>");
    // The limits are tested from both sides: 2147483647 passes and 2147483648 does not. No refused
    // number would wrap to 7 (4294967296 would give 0), so a wrapped result cannot pass for the
    // kept default. The minimum is written as -2147483647 - 1 because 2147483648 does not fit an
    // int.
    struct {
        const char* key;
        uint32_t code;
        int32_t value;  // afterwards; a refused item keeps its default 7
    } cases[] = {
        {"big", PLQ::RC_InvalidArgument, 7},
        {"max", PLQ::RC_OK, 2147483647},
        {"over", PLQ::RC_InvalidArgument, 7},
        {"min", PLQ::RC_OK, -2147483647 - 1},
        {"under", PLQ::RC_InvalidArgument, 7},
        {"huge", PLQ::RC_InvalidArgument, 7},
        {"hexAll", PLQ::RC_OK, -1},
        {"hexOver", PLQ::RC_InvalidArgument, 7},
        {"spacedBig", PLQ::RC_InvalidArgument, 7},
        {"trailing", PLQ::RC_OK, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        vtest::LogCapture cap;
        PLQ::XmlIntItem item{c.key, 7};
        EXPECT_EQ(PLQ::GetXMLIntValue(root, item), c.code);
        EXPECT_EQ(item.value, c.value);
        EXPECT_EQ(cap.Count("", kE), c.code == PLQ::RC_OK ? 0u : 1u) << cap.Dump();
    }
    vtest::LogCapture cap;
    PLQ::XmlIntItem big{"big", 7};
    PLQ::GetXMLIntValue(root, big);
    EXPECT_TRUE(cap.HasLine(
        "GetXMLIntValue",
        "item \"big\" = \"99999999999\" under <r> in " + path_ + " is out of the range of a 32-bit integer",
        kE))
        << cap.Dump();
}

TEST_F(XmlItemTest, TextIsTakenWholeAndAnEmptyElementGivesAnEmptyValue) {
    const tinyxml2::XMLElement* root = Load("<r><p>0.5  1   2</p><e></e><s/></r>");
    PLQ::XmlStringItem spaced{"p", "default"};
    EXPECT_EQ(PLQ::GetXMLString(root, spaced), PLQ::RC_OK);
    EXPECT_EQ(spaced.value, "0.5  1   2");
    // Both spellings of an empty element replace the default with "", unlike integer items, which
    // keep theirs.
    for (const char* key : {"e", "s"}) {
        PLQ::XmlStringItem item{key, "default"};
        EXPECT_EQ(PLQ::GetXMLString(root, item), PLQ::RC_OK) << key;
        EXPECT_EQ(item.value, "") << key;
    }
}

TEST_F(XmlItemTest, OnlyDirectChildrenAreFound) {
    const tinyxml2::XMLElement* root = Load("<r><group><deep>5</deep><text>t</text></group></r>");
    vtest::LogCapture cap;
    PLQ::XmlIntItem deep{"deep", 3};
    // "deep" is a grandchild of the root, so the lookup fails. A missing item returns an error
    // code, whereas unreadable text returns RC_OK; the default survives both.
    EXPECT_EQ(PLQ::GetXMLIntValue(root, deep), PLQ::RC_NullPointer);
    EXPECT_EQ(deep.value, 3);
    PLQ::XmlStringItem text{"text", "keep"};
    EXPECT_EQ(PLQ::GetXMLString(root, text), PLQ::RC_NullPointer);
    EXPECT_EQ(text.value, "keep");
    // The specified "param = (nil)" names the item, where it was looked for and the file.
    EXPECT_EQ(
        cap.CountLine("GetXMLIntValue", "param = (nil): item \"deep\" missing under <r> in " + path_, kE), 1u)
        << cap.Dump();
    EXPECT_EQ(cap.CountLine("GetXMLString", "param = (nil): item \"text\" missing under <r> in " + path_, kE),
              1u)
        << cap.Dump();
}

TEST_F(XmlItemTest, NullElementsAndMissingGroups) {
    const tinyxml2::XMLElement* root = Load("<r><TeleQuad><QuantNet>1</QuantNet></TeleQuad></r>");
    vtest::LogCapture cap;
    PLQ::XmlIntItem i{"k", 1};
    PLQ::XmlStringItem s{"k", "v"};
    EXPECT_EQ(PLQ::GetXMLIntValue(nullptr, i), PLQ::RC_NullPointer);
    EXPECT_TRUE(cap.HasLine("GetXMLIntValue", "param = (nil): no element to read item \"k\" from", kE));
    EXPECT_EQ(PLQ::GetXMLString(nullptr, s), PLQ::RC_NullPointer);
    EXPECT_TRUE(cap.HasLine("GetXMLString", "param = (nil): no element to read item \"k\" from", kE));
    EXPECT_EQ(PLQ::GetCurrentXmlElement(nullptr, PLQ::XmlGroupKey{"TeleQuad"}), nullptr);
    EXPECT_TRUE(
        cap.HasLine("GetCurrentXmlElement", "param = (nil): no element to find group \"TeleQuad\" in", kE))
        << cap.Dump();
    // The log tells the two null results apart: "param" when the parent passed in was null,
    // "result" when the parent exists but has no such group.
    EXPECT_EQ(PLQ::GetCurrentXmlElement(root, PLQ::XmlGroupKey{"TeleRemosaic"}), nullptr);
    EXPECT_TRUE(cap.HasLine("GetCurrentXmlElement",
                            "result = (nil): group \"TeleRemosaic\" missing under <r> in " + path_, kE))
        << cap.Dump();

    // Nested items take two steps: find the group, then read from it as the parent. The default 0
    // differs from the stored 1, so the value must come from the file.
    const tinyxml2::XMLElement* group = PLQ::GetCurrentXmlElement(root, PLQ::XmlGroupKey{"TeleQuad"});
    ASSERT_NE(group, nullptr);
    PLQ::XmlIntItem quant{"QuantNet", 0};
    EXPECT_EQ(PLQ::GetXMLIntValue(group, quant), PLQ::RC_OK);
    EXPECT_EQ(quant.value, 1);
}

}  // namespace
