// How the tool writes its files: regular files through a temporary file and a rename, devices
// and FIFOs straight, directories refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <thread>

#include "FileUtil.h"
#include "ToolProcess.h"

namespace tooltest {
namespace {

using varelo_tool::CheckOutputPath;
using varelo_tool::WriteOutputFile;

const std::string kText = "result bytes\n";

// Uses lstat, so a symbolic link reports its own type and not its target's. A path that cannot be
// examined gives 0, for which the S_ISLNK, S_ISCHR, S_ISFIFO and S_ISDIR checks below all fail.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool Write(const std::string& path, std::string& error) {
    return WriteOutputFile(path, kText.data(), kText.size(), error);
}

std::string Text(const std::string& path) {
    std::vector<unsigned char> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

TEST(OutputFile, NewAndRegularFilesAreReplacedWhole) {
    TempDir dir;
    std::string error;
    const std::string file = dir.File("out.png");
    ASSERT_TRUE(CheckOutputPath(file, error)) << error;
    ASSERT_TRUE(Write(file, error)) << error;
    EXPECT_EQ(Text(file), kText);
    // 100000 bytes against the 13 of kText: writing over the old file without truncating it would
    // leave 99987 stale bytes at its end.
    ASSERT_TRUE(WriteBytes(file, std::vector<unsigned char>(100000, 'x')));
    ASSERT_TRUE(Write(file, error)) << error;
    EXPECT_EQ(Text(file), kText) << "the old, longer content must be gone";
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.png"}) << "a temporary file was left";

    // A link to a file stays a link; the file it names gets the content.
    ASSERT_TRUE(WriteBytes(dir.File("target.png"), {'o', 'l', 'd'}));
    // The link's target is relative, so it resolves in the link's own directory, whatever the
    // working directory is.
    ASSERT_EQ(symlink("target.png", dir.File("link.png").c_str()), 0);
    ASSERT_TRUE(CheckOutputPath(dir.File("link.png"), error)) << error;
    ASSERT_TRUE(Write(dir.File("link.png"), error)) << error;
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("link.png"))));
    EXPECT_EQ(Text(dir.File("target.png")), kText);
}

// The rename would put a regular file where the device was (as root, /dev/null itself).
TEST(OutputFile, DeviceIsWrittenInPlace) {
    TempDir dir;
    std::string device = "/dev/null";
    // Creating a device node normally takes root, and root could also replace /dev/null by a
    // rename, so root gets a node of its own: major 1, minor 3 is Linux's null device. Other users
    // test /dev/null directly.
    if (geteuid() == 0) {
        device = dir.File("null");
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    std::string error;
    EXPECT_TRUE(CheckOutputPath(device, error)) << error;
    EXPECT_TRUE(Write(device, error)) << error;
    EXPECT_TRUE(S_ISCHR(ModeOf(device))) << device << " is no longer a character device";
    // A device that takes nothing: the failure is reported, not swallowed.
    EXPECT_FALSE(Write("/dev/full", error));
    // Linux fails writes to /dev/full with ENOSPC; the message must carry that error's text along
    // with the path.
    EXPECT_NE(error.find("cannot write '/dev/full': No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/full")));
}

TEST(OutputFile, FifoIsWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string received;
    // Opening a FIFO for writing blocks until a reader opens it, so the read runs on its own
    // thread. It meets the end of the data once the writer closes, and the join must come before
    // `received` is examined.
    std::thread reader([&] { received = Text(fifo); });
    std::string error;
    EXPECT_TRUE(CheckOutputPath(fifo, error)) << error;
    EXPECT_TRUE(Write(fifo, error)) << error;
    reader.join();
    EXPECT_EQ(received, kText);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, DirectoryAndMissingDirectoryAreRefused) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0777), 0);
    std::string error;
    EXPECT_FALSE(CheckOutputPath(dir.File("sub"), error));
    EXPECT_NE(error.find("/sub': it is a directory"), std::string::npos) << error;
    // Emptied so that the next search cannot match the message left by CheckOutputPath.
    error.clear();
    EXPECT_FALSE(Write(dir.File("sub"), error));
    EXPECT_NE(error.find("/sub': it is a directory"), std::string::npos) << error;
    EXPECT_TRUE(S_ISDIR(ModeOf(dir.File("sub"))));
    EXPECT_FALSE(CheckOutputPath(dir.File("nodir/out.png"), error));
    EXPECT_NE(error.find("no writable directory"), std::string::npos) << error;
    // The refused calls must leave nothing behind, neither a temporary file nor the missing
    // "nodir".
    EXPECT_EQ(dir.List(), std::vector<std::string>{"sub"});
}

}  // namespace
}  // namespace tooltest
