// The three settings readers: which keys each reads, in which order, and where a missing key
// or group stops it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "SettingsFile.h"
#include "config/DeMoireConfig.h"
#include "config/RgbSRConfig.h"
#include "config/TextSRConfig.h"
#include "util/ResultCode.h"

namespace {

// Log priority at which the readers' failure lines are expected; the capture's checks take it as
// their last argument.
constexpr int kE = 6;

// Holds bare pointers, so name and value must outlive the key; the tables below use string
// literals.
struct Key {
    const char* name;
    const char* value;
};

// "<cfg>" with one child per key, in the given order, leaving out `skip`.
std::string Xml(const std::vector<Key>& keys, const std::string& skip = "", const std::string& extra = "") {
    // Names and values go in unescaped, so a value with "<" or "&" would break the document
    // instead of testing the reader.
    std::string xml = "<?xml version=\"1.0\"?>\n<cfg>\n";
    for (const auto& k : keys) {
        // Compares contents, not pointers, because skip is a std::string.
        if (skip != k.name) {
            xml += std::string("  <") + k.name + ">" + k.value + "</" + k.name + ">\n";
        }
    }
    // extra lands after the plain keys but still inside <cfg>, which is where the RGB tests put
    // their groups.
    return xml + extra + "</cfg>\n";
}

// Every key of the text file, none at its default.
const std::vector<Key> kTextKeys = {
    {"NetInputH", "256"},    {"NetInputW", "320"},        {"NetOutputH", "512"},        {"NetOutputW", "640"},
    {"overrideH", "33"},     {"overrideW", "-3"},         {"quantitativeNetwork", "1"}, {"ModelPath", "/m/"},
    {"ModelName", "fp.bin"}, {"ModelNameQuant", "q.bin"},
};

// The numbers all differ, so two items stored in each other's place would show up; overrideW also
// proves that a negative value is read.
TEST(TextSRConfigTest, EveryKeyIsRead) {
    vtest::SettingsDir dir;
    PLQ::TextSRSettings s;
    PLQ::TextSRConfig reader(dir.Write("textSRconfig.xml", Xml(kTextKeys)));
    ASSERT_EQ(reader.Parse(s), PLQ::RC_OK);
    EXPECT_EQ(s.netInputH.value, 256);
    EXPECT_EQ(s.netInputW.value, 320);
    EXPECT_EQ(s.netOutputH.value, 512);
    EXPECT_EQ(s.netOutputW.value, 640);
    EXPECT_EQ(s.overrideH.value, 33);
    EXPECT_EQ(s.overrideW.value, -3);
    EXPECT_EQ(s.quantitativeNetwork.value, 1);
    EXPECT_EQ(s.modelPath.value, "/m/");
    EXPECT_EQ(s.modelName.value, "fp.bin");
    EXPECT_EQ(s.modelNameQuant.value, "q.bin");
}

// A missing key: the line naming it, the items read before it keep their new values and the
// items after it their defaults.
struct MissingKeyCase {
    const char* missing;
    const char* failLine;
    const char* lastStoredModelName;  // ModelName after the failure
    int32_t quantitative;             // quantitativeNetwork after the failure
};

// The cases pin down the reader's own order, which is not the file's. With ModelPath missing,
// quantitativeNetwork is still 0 although the file sets it to 1 further up, so it is read after
// the path. With quantitativeNetwork missing, ModelName is already "fp.bin", so the switch comes
// after the name. ModelNameQuant comes last: when it is missing, the switch is already 1.
TEST(TextSRConfigTest, AMissingKeyStopsTheReadWhereItIs) {
    const MissingKeyCase cases[] = {
        {"NetInputW", "read xml fail! ret = RC_NullPointer", "text_enhance_fp.bin", 0},
        {"ModelPath", "read xml fail! ret = RC_NullPointer", "text_enhance_fp.bin", 0},
        {"quantitativeNetwork", "read xml quantitativeNetwork fail! ret = RC_NullPointer", "fp.bin", 0},
        {"ModelNameQuant", "read xml modelQuantName fail! ret = RC_NullPointer", "fp.bin", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        // Directory, settings and capture are made anew for each case; values or log lines left
        // from an earlier case would spoil the checks on defaults and counts.
        vtest::SettingsDir dir;
        PLQ::TextSRSettings s;
        PLQ::TextSRConfig reader(dir.Write("textSRconfig.xml", Xml(kTextKeys, c.missing)));
        vtest::LogCapture cap;
        EXPECT_EQ(reader.Parse(s), PLQ::RC_Error);
        // The specified line, with the item and the file named.
        const std::string missing = "param = (nil): item \"" + std::string(c.missing) +
                                    "\" missing under <cfg> in " + dir.Dir() + "/textSRconfig.xml";
        // Integer and string items are reported by different functions, and the table mixes both
        // kinds, so either tag is accepted.
        EXPECT_TRUE(cap.HasLine("GetXMLIntValue", missing, kE) || cap.HasLine("GetXMLString", missing, kE))
            << cap.Dump();
        EXPECT_TRUE(cap.HasLine("ParseRootElement", c.failLine, kE)) << cap.Dump();
        EXPECT_TRUE(cap.HasLine("Parse", "Parse root element failed", kE)) << cap.Dump();
        // One failure gives three error lines, one per level: the item, ParseRootElement and
        // Parse. A fourth would mean that the reader went on past the missing key.
        EXPECT_EQ(cap.Count("", kE), 3u) << cap.Dump();
        // NetInputH is read before each of the keys left out here, so its value from the file
        // stays in every case.
        EXPECT_EQ(s.netInputH.value, 256);
        EXPECT_EQ(s.modelName.value, c.lastStoredModelName);
        EXPECT_EQ(s.quantitativeNetwork.value, c.quantitative);
        // The quant name is either the missing key itself or read after it, so the default stands
        // in all four cases.
        EXPECT_EQ(s.modelNameQuant.value, "text_enhance_quant.bin");
    }
}

// When the file can't be opened, Parse returns the same RC_Error as for a missing key; the log
// line is what tells the two apart.
TEST(TextSRConfigTest, ALoadFailureIsReportedAsReadXmlFailed) {
    vtest::SettingsDir dir;
    PLQ::TextSRSettings s;
    // A configPath without its trailing "/" runs into the file name: no such file.
    PLQ::TextSRConfig reader(dir.Dir() + "textSRconfig.xml");
    vtest::LogCapture cap;
    EXPECT_EQ(reader.Parse(s), PLQ::RC_Error);
    EXPECT_TRUE(cap.HasLine("ReadConfig",
                            "fopen failed: " + dir.Dir() + "textSRconfig.xml: No such file or directory", kE))
        << cap.Dump();
    EXPECT_TRUE(cap.HasLine("Parse", "read xml failed", kE)) << cap.Dump();
    // Nothing was read, so the default path is still in place.
    EXPECT_EQ(s.modelPath.value, "/odm/etc/camera/VareloAlgo/TextSR/");
}

// The output sizes 100 and 101 differ from the 488 expected below, so a reader that took them from
// the file would be caught.
const std::vector<Key> kMoireKeys = {
    {"NetInputH", "300"},         {"NetInputW", "301"},
    {"NetOutputH", "100"},        {"NetOutputW", "101"},
    {"overrideH", "16"},          {"overrideW", "18"},
    {"quantitativeNetwork", "1"}, {"ModelPath", "/d/"},
    {"ModelName", "moire.bin"},   {"ModelNameQuant", "moire_q.bin"},
};

// Runs the same checks on a file with the output keys and on one without them: their presence must
// not change the result, and their absence must not count as a missing key.
TEST(DeMoireConfigTest, TheOutputPatchIsNeverRead) {
    for (bool withOutputKeys : {true, false}) {
        SCOPED_TRACE(withOutputKeys ? "file names an output size" : "file has no output size");
        std::vector<Key> keys;
        for (const auto& k : kMoireKeys) {
            // The prefix test drops both NetOutputH and NetOutputW in the second round;
            // "NetInputH" has no such prefix and stays.
            if (withOutputKeys || std::string(k.name).rfind("NetOutput", 0) != 0) {
                keys.push_back(k);
            }
        }
        vtest::SettingsDir dir;
        PLQ::DeMoireSettings s;
        PLQ::DeMoireConfig reader(dir.Write("textSRconfig.xml", Xml(keys)));
        ASSERT_EQ(reader.Parse(s), PLQ::RC_OK);
        EXPECT_EQ(s.netInputH.value, 300);
        EXPECT_EQ(s.netInputW.value, 301);
        // This is the settings' own value in both rounds, not the file's 100.
        EXPECT_EQ(s.netOutputH.value, 488);
        EXPECT_EQ(s.netOutputW.value, 488);
        EXPECT_EQ(s.overrideH.value, 16);
        EXPECT_EQ(s.overrideW.value, 18);
        EXPECT_EQ(s.quantitativeNetwork.value, 1);
        EXPECT_EQ(s.modelPath.value, "/d/");
        EXPECT_EQ(s.modelName.value, "moire.bin");
        EXPECT_EQ(s.modelNameQuant.value, "moire_q.bin");
    }
}

// The switch is read after the model's path and name, so a failed Parse leaves settings that are
// partly from the file. A caller can't take RC_Error to mean that the settings are untouched.
TEST(DeMoireConfigTest, AMissingQuantSwitchFailsAfterTheModelWasStored) {
    vtest::SettingsDir dir;
    PLQ::DeMoireSettings s;
    PLQ::DeMoireConfig reader(dir.Write("textSRconfig.xml", Xml(kMoireKeys, "quantitativeNetwork")));
    vtest::LogCapture cap;
    EXPECT_EQ(reader.Parse(s), PLQ::RC_Error);
    EXPECT_TRUE(
        cap.HasLine("ParseRootElement", "read xml quantitativeNetwork fail! ret = RC_NullPointer", kE))
        << cap.Dump();
    EXPECT_EQ(s.modelPath.value, "/d/");
    EXPECT_EQ(s.modelName.value, "moire.bin");
    EXPECT_EQ(s.modelNameQuant.value, "");
}

// The model names and the quant switch are not among the plain keys here: in the RGB file each
// mode group carries its own.
const std::vector<Key> kRgbKeys = {
    {"NetInputH", "240"}, {"NetInputW", "250"}, {"NetOutputH", "480"},     {"NetOutputW", "500"},
    {"overrideH", "20"},  {"overrideW", "22"},  {"NetOutputChannel", "4"}, {"ModelPath", "/rgb/"},
};

// All parameters are C strings, so swapped arguments still compile. Their order is that of the
// elements written: QuantNet, FloatModeName, QuantModeName, ImgChannel, AdditionalParamChannel,
// ParamValue.
std::string Group(const char* name, const char* quant, const char* fp, const char* q, const char* img,
                  const char* extra, const char* param) {
    // The first operand has to be a std::string, as two string literals can't be added with +.
    return std::string("  <") + name + "><QuantNet>" + quant + "</QuantNet><FloatModeName>" + fp +
           "</FloatModeName><QuantModeName>" + q + "</QuantModeName><ImgChannel>" + img +
           "</ImgChannel><AdditionalParamChannel>" + extra + "</AdditionalParamChannel><ParamValue>" + param +
           "</ParamValue></" + name + ">\n";
}

// The two spaces in "0.5  1" are deliberate test data: the value must come back with its inner
// spacing unchanged.
const std::string kQuadGroup = Group("TeleQuad", "1", "quad_fp.bin", "quad_q.bin", "4", "2", "0.5  1");
// QuantNet is 256 here because it needs more than eight bits: cut down to a byte it would read as
// 0, and as a bool it would read as 1.
const std::string kRemosaicGroup =
    Group("TeleRemosaic", "256", "mosaic_fp.bin", "mosaic_q.bin", "1", "0", "");

// The groups use different values for each item, so a reader that filled both modes from one group
// would fail here.
TEST(RgbSRConfigTest, PlainItemsAndBothGroupsAreRead) {
    vtest::SettingsDir dir;
    PLQ::RgbSRSettings s;
    PLQ::RgbSRConfig reader(dir.Write("rgbSRconfig.xml", Xml(kRgbKeys, "", kQuadGroup + kRemosaicGroup)));
    ASSERT_EQ(reader.Parse(s), PLQ::RC_OK);
    EXPECT_EQ(s.netInputH.value, 240);
    EXPECT_EQ(s.netInputW.value, 250);
    EXPECT_EQ(s.netOutputH.value, 480);
    EXPECT_EQ(s.netOutputW.value, 500);
    EXPECT_EQ(s.overrideH.value, 20);
    EXPECT_EQ(s.overrideW.value, 22);
    EXPECT_EQ(s.netOutputChannel.value, 4);
    EXPECT_EQ(s.modelPath.value, "/rgb/");
    EXPECT_EQ(s.teleQuad.quantNet.value, 1);
    EXPECT_EQ(s.teleQuad.floatModeName.value, "quad_fp.bin");
    EXPECT_EQ(s.teleQuad.quantModeName.value, "quad_q.bin");
    EXPECT_EQ(s.teleQuad.imgChannel.value, 4);
    EXPECT_EQ(s.teleQuad.additionalParamChannel.value, 2);
    EXPECT_EQ(s.teleQuad.paramValue.value, "0.5  1");
    EXPECT_EQ(s.teleRemosaic.quantNet.value, 256);
    EXPECT_EQ(s.teleRemosaic.floatModeName.value, "mosaic_fp.bin");
    EXPECT_EQ(s.teleRemosaic.quantModeName.value, "mosaic_q.bin");
    EXPECT_EQ(s.teleRemosaic.imgChannel.value, 1);
    EXPECT_EQ(s.teleRemosaic.additionalParamChannel.value, 0);
    EXPECT_EQ(s.teleRemosaic.paramValue.value, "");
}

// The groups are read in turn, TeleQuad first: when the second is missing, the first keeps its
// values from the file and the second its defaults.
TEST(RgbSRConfigTest, AMissingSecondGroupFailsAfterTheFirstWasRead) {
    vtest::SettingsDir dir;
    PLQ::RgbSRSettings s;
    // Checks the default before parsing, so that the same comparison at the end shows the failed
    // read left it alone.
    EXPECT_EQ(s.teleRemosaic.paramValue.value, "0.75 0  0");
    PLQ::RgbSRConfig reader(dir.Write("rgbSRconfig.xml", Xml(kRgbKeys, "", kQuadGroup)));
    vtest::LogCapture cap;
    EXPECT_EQ(reader.Parse(s), PLQ::RC_Error);
    EXPECT_TRUE(cap.HasLine(
        "GetCurrentXmlElement",
        "result = (nil): group \"TeleRemosaic\" missing under <cfg> in " + dir.Dir() + "/rgbSRconfig.xml",
        kE))
        << cap.Dump();
    EXPECT_TRUE(cap.HasLine("ParseRootElement", "get xmlElement teleMode failed", kE)) << cap.Dump();
    EXPECT_TRUE(cap.HasLine("Parse", "Parse root element failed", kE)) << cap.Dump();
    // The missing group is reported once, by the lookup, and then by the two levels above it; no
    // lines about the group's items may follow.
    EXPECT_EQ(cap.Count("", kE), 3u) << cap.Dump();
    EXPECT_EQ(s.teleQuad.paramValue.value, "0.5  1");
    EXPECT_EQ(s.teleQuad.additionalParamChannel.value, 2);
    EXPECT_EQ(s.teleRemosaic.floatModeName.value, "rgb_superResolution_tele_remosaic_fp.bin");
    EXPECT_EQ(s.teleRemosaic.paramValue.value, "0.75 0  0");
}

// The lookup must stay within the group's direct children. The file does have a QuantNet, but one
// level up under <cfg>, and finding it there would wrongly let the parse succeed.
TEST(RgbSRConfigTest, KeysOfAGroupAreOnlyFoundInsideIt) {
    vtest::SettingsDir dir;
    PLQ::RgbSRSettings s;
    // QuantNet beside the group instead of in it.
    std::string quad =
        "  <QuantNet>1</QuantNet><TeleQuad><FloatModeName>a</FloatModeName><QuantModeName>b</QuantModeName>"
        "<ImgChannel>3</ImgChannel><AdditionalParamChannel>3</AdditionalParamChannel><ParamValue>1</"
        "ParamValue>"
        "</TeleQuad>\n";
    // The path is kept because the log line must name it. The remosaic group is complete, so the
    // misplaced key is the one thing that can fail.
    const std::string path = dir.Write("rgbSRconfig.xml", Xml(kRgbKeys, "", quad + kRemosaicGroup));
    PLQ::RgbSRConfig reader(path);
    vtest::LogCapture cap;
    EXPECT_EQ(reader.Parse(s), PLQ::RC_Error);
    EXPECT_TRUE(cap.HasLine("GetXMLIntValue",
                            "param = (nil): item \"QuantNet\" missing under <TeleQuad> in " + path, kE))
        << cap.Dump();
    EXPECT_TRUE(cap.HasLine("ParseRootElement", "read xml fail! ret = RC_NullPointer", kE)) << cap.Dump();
    // Still the default; 1 would mean that the value beside the group had been picked up.
    EXPECT_EQ(s.teleQuad.quantNet.value, 0);
    // The plain items are stored before the groups are looked at, so they survive a failure inside
    // a group.
    EXPECT_EQ(s.modelPath.value, "/rgb/");
}

// True for a regular file, also through a symbolic link, since stat follows links. A directory
// gives false, which matters when a model name is empty and the joined path is just the folder.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The settings files of the reference host, as configured into the build tree.
TEST(HostSettingsFilesTest, ParseAndNameModelsThatExist) {
    // VARELO_BINARY_DIR comes from the build and has to expand to a string literal; the files must
    // have been configured there before the test runs.
    const std::string config = std::string(VARELO_BINARY_DIR) + "/config/";
    {
        PLQ::TextSRSettings s;
        PLQ::TextSRConfig reader(config + "textSRconfig.xml");
        ASSERT_EQ(reader.Parse(s), PLQ::RC_OK);
        EXPECT_EQ(s.netInputH.value, 488);
        EXPECT_EQ(s.overrideH.value, 32);
        EXPECT_EQ(s.quantitativeNetwork.value, 0);
        // Path and name are joined without a separator, so ModelPath in the settings file has to
        // end in "/".
        EXPECT_TRUE(Exists(s.modelPath.value + s.modelName.value)) << s.modelPath.value + s.modelName.value;
        EXPECT_TRUE(Exists(s.modelPath.value + s.modelNameQuant.value));
    }
    {
        PLQ::DeMoireSettings s;
        // The moire file has the same name as the text one and is told apart by its folder alone.
        PLQ::DeMoireConfig reader(config + "demoire/textSRconfig.xml");
        ASSERT_EQ(reader.Parse(s), PLQ::RC_OK);
        // The bundled moire model is the colour one.
        EXPECT_EQ(s.modelName.value, "demoire_rgb_fp.bin");
        // Has to agree with the model named above: a colour model goes with three image channels.
        EXPECT_EQ(s.imgChannel.value, 3);
        EXPECT_TRUE(Exists(s.modelPath.value + s.modelName.value)) << s.modelPath.value + s.modelName.value;
        EXPECT_TRUE(Exists(s.modelPath.value + s.modelNameQuant.value));
    }
    {
        PLQ::RgbSRSettings s;
        PLQ::RgbSRConfig reader(config + "rgbSRconfig.xml");
        ASSERT_EQ(reader.Parse(s), PLQ::RC_OK);
        // The output patch is twice the input patch in height, for example 240 in and 480 out; a
        // new model with another scale needs this line changed.
        EXPECT_EQ(s.netOutputH.value, 2 * s.netInputH.value);
        // Parameter channel 0 is the noise level each mode's model removes.
        const std::pair<const PLQ::RgbSRModeSettings*, const char*> modes[] = {{&s.teleQuad, "0.08 0 0"},
                                                                               {&s.teleRemosaic, "0.6 0 0"}};
        // The table holds pointers into s, so a failure names the mode's own file while both modes
        // go through the same checks.
        for (const auto& [m, params] : modes) {
            EXPECT_EQ(m->quantNet.value, 0);
            EXPECT_EQ(m->paramValue.value, params);
            EXPECT_TRUE(Exists(s.modelPath.value + m->floatModeName.value)) << m->floatModeName.value;
            // The quant model must exist too, although quantNet is 0 in these files, so that a
            // changed switch doesn't point at a missing file.
            EXPECT_TRUE(Exists(s.modelPath.value + m->quantModeName.value)) << m->quantModeName.value;
        }
    }
}

}  // namespace
