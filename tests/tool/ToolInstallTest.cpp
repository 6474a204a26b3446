// cmake --install into a fresh prefix: the installed tool finds its library and data beside
// itself and processes the sample; the package files lead a consumer to the library.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ToolProcess.h"

namespace tooltest {
namespace {

std::string Slurp(const std::string& path) {
    std::vector<unsigned char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(ToolInstall, InstalledToolAndPackageFiles) {
    TempDir prefix;
    ProcessResult install =
        RunProcess(VARELO_CMAKE_COMMAND, {"--install", VARELO_BINARY_DIR, "--prefix", prefix.Path()});
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    const std::string lib = prefix.File(VARELO_INSTALL_LIBDIR);
    const std::string data = prefix.File(VARELO_INSTALL_DATADIR "/VareloAlgo");
    EXPECT_TRUE(FileExists(prefix.File(VARELO_INSTALL_INCLUDEDIR "/VareloAlgo/VareloAlgoInterface.h")));
    EXPECT_FALSE(FileExists(data + "/models/test")) << "test models are not installed";
    // The platform stand-ins keep to a directory of their own, away from other libraries of
    // their names; the library stays where it was.
    EXPECT_TRUE(FileExists(lib + "/libVareloAlgo.so"));
    for (const char* name : {"liblog.so", "libcutils.so", "libQeNNAdapter.so", "libDMR.so"}) {
        EXPECT_FALSE(FileExists(lib + "/" + name)) << name;
        EXPECT_TRUE(FileExists(lib + "/VareloAlgo/" + name)) << name;
    }
    // The settings name the installed models.
    EXPECT_NE(
        Slurp(data + "/config/textSRconfig.xml").find("<ModelPath>" + data + "/models/TextSR/</ModelPath>"),
        std::string::npos);
    EXPECT_NE(Slurp(data + "/config/demoire/textSRconfig.xml").find(data + "/models/DeMoire/"),
              std::string::npos);

    // No argument: the sample, with text SR, the result beside it.
    TempDir work;
    ProcessResult run = RunProcess(prefix.File("bin/varelo"), {}, {"TMPDIR=" + work.Path()}, work.Path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("library " + lib + "/libVareloAlgo.so"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("model   " + data + "/models/TextSR/text_enhance_fp.bin"), std::string::npos)
        << run.out;
    EXPECT_TRUE(FileExists(data + "/samples/document_text.png"));

    // pkg-config points at the installed header and library.
    ProcessResult pc = RunProcess("/usr/bin/pkg-config", {"--cflags", "--libs", "VareloAlgo"},
                                  {"PKG_CONFIG_PATH=" + lib + "/pkgconfig"});
    ASSERT_EQ(pc.exitCode, 0) << pc.err;
    std::istringstream flags(pc.out);
    std::string flag;
    bool header = false, library = false;
    while (flags >> flag) {
        if (flag.rfind("-I", 0) == 0) {
            header = header || FileExists(flag.substr(2) + "/VareloAlgoInterface.h");
        } else if (flag.rfind("-L", 0) == 0) {
            library = library || FileExists(flag.substr(2) + "/libVareloAlgo.so");
        }
    }
    EXPECT_TRUE(header) << pc.out;
    EXPECT_TRUE(library) << pc.out;

    // find_package: a consumer links VareloAlgo::VareloAlgo and calls into the library.
    {
        std::ofstream(work.File("CMakeLists.txt"))
            << "cmake_minimum_required(VERSION 3.20)\n"
               "project(consumer C)\n"
               "find_package(VareloAlgo 0.0 CONFIG REQUIRED)\n"
               "add_executable(consumer main.c)\n"
               "target_link_libraries(consumer VareloAlgo::VareloAlgo)\n";
        std::ofstream(work.File("main.c")) << "#include <stdio.h>\n#include <VareloAlgoInterface.h>\n"
                                              "int main(void) { puts(GetVersion()); return 0; }\n";
    }
    std::vector<std::string> configure = {"-S", work.Path(), "-B", work.File("build"),
                                          "-DCMAKE_PREFIX_PATH=" + prefix.Path()};
    if (std::string(VARELO_TOOLCHAIN_FILE).size() > 0) {
        // A cross build: the consumer is cross-built the same way. The toolchain's find calls
        // look inside the sysroot only, so the package is named by its own directory.
        configure.push_back("-DCMAKE_TOOLCHAIN_FILE=" VARELO_TOOLCHAIN_FILE);
        configure.push_back("-DVARELO_ARM64_SYSROOT=" VARELO_ARM64_SYSROOT);
        configure.push_back("-DVareloAlgo_DIR=" + lib + "/cmake/VareloAlgo");
    }
    if (std::string(VARELO_SANITIZE_FLAGS).size() > 0) {
        configure.push_back("-DCMAKE_C_FLAGS=" VARELO_SANITIZE_FLAGS);
        configure.push_back("-DCMAKE_EXE_LINKER_FLAGS=" VARELO_SANITIZE_FLAGS);
    }
    ProcessResult cfg = RunProcess(VARELO_CMAKE_COMMAND, configure);
    ASSERT_EQ(cfg.exitCode, 0) << cfg.out << cfg.err;
    ProcessResult build = RunProcess(VARELO_CMAKE_COMMAND, {"--build", work.File("build")});
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
    ProcessResult consumer = RunProcess(work.File("build/consumer"), {});
    EXPECT_EQ(consumer.exitCode, 0) << consumer.err;
    EXPECT_EQ(consumer.out, "textsr solve multi-shadow\n");
}

}  // namespace
}  // namespace tooltest
