/*
 * Starts child programs for the tests and captures what they print, and looks after the files they
 * work on. RunProcess builds the argument list, with an emulator in front when a cross build needs
 * one, then forks, drains both output pipes until they close and only then collects the exit
 * status. TempDir owns a unique directory from construction to destruction, and an empty path
 * marks one that could not be created. The byte helpers report trouble through their return
 * values, so a test has to check them.
 */
#include "ToolProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tooltest {

// A final line break adds no empty last line, and a last line without one still counts, so a
// single message gives exactly one entry.
std::vector<std::string> ProcessResult::ErrLines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

namespace {

#ifdef VARELO_CROSSCOMPILING_EMULATOR
// The ELF machine of a program file (0 when it is none).
unsigned ElfMachine(const std::string& path) {
    unsigned char head[20] = {};
    std::ifstream f(path, std::ios::binary);
    // A file shorter than 20 bytes fails the read and counts as no ELF file, just like one that
    // cannot be opened.
    if (!f.read(reinterpret_cast<char*>(head), sizeof(head)) || head[0] != 0x7f || head[1] != 'E' ||
        head[2] != 'L' || head[3] != 'F') {
        return 0;
    }
    return head[18] | (head[19] << 8u);  // e_machine, little-endian on every target we build
}
#endif

// In a cross build this test runs under an emulator, and so must the programs of the build
// that it starts (the tool, a consumer); the host's own programs (cmake) run as they are.
std::vector<std::string> EmulatorFor(const std::string& program) {
    std::vector<std::string> emulator;
#ifdef VARELO_CROSSCOMPILING_EMULATOR
    // A program built for the same machine as this test binary belongs to the target. Scripts and
    // missing files yield 0 and so run directly.
    if (ElfMachine(program) == ElfMachine("/proc/self/exe")) {
        std::istringstream words(VARELO_CROSSCOMPILING_EMULATOR);
        std::string word;
        // The emulator command is split at '|', so its words may contain spaces: "emu|-L|/root"
        // gives three.
        while (std::getline(words, word, '|')) {
            emulator.push_back(word);
        }
    }
#else
    (void)program;
#endif
    return emulator;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& cwd) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe descriptors out of the new program; the copies made by
    // dup2 do not inherit the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    std::vector<std::string> argvText = EmulatorFor(program);
    // With an emulator, its first word is the file to execute and the program becomes one of its
    // arguments: emu, -L, /root, program, args.
    const std::string file = argvText.empty() ? program : argvText.front();
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer to the strings in argvText, which must not change from here until
    // execv.
    for (auto& a : argvText) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        for (const auto& e : env) {
            if (!e.empty() && e[0] == '-') {
                unsetenv(e.c_str() + 1);
            } else {
                // The split is at the first '=', so "A=b=c" sets A to "b=c".
                size_t eq = e.find('=');
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
        }
        // Only the child changes directory. This happens before execv, so a relative program path
        // is resolved against cwd.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            _exit(127);
        }
        execv(file.c_str(), argv.data());
        // Reached only when execv fails. _exit avoids flushing stdio buffers inherited from the
        // parent, which would print their text twice.
        _exit(127);
    }
    // The parent has to drop its write ends, or the reads below would never see end of file and
    // poll would wait forever.
    close(outPipe[1]);
    close(errPipe[1]);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    // Both pipes are drained together, because a child blocks once either is full and would hang
    // if they were read one after the other.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive without POLLIN, so it also leads to a read, which then returns
            // 0 and closes that side.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 11 gives -11, which cannot be confused with an exit status of 0 to
    // 255.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

TempDir::TempDir() {
    std::string base = std::string(VARELO_BINARY_DIR) + "/Testing/tool-tmp";
    // mkdir creates one level at a time, so the parent comes first. The results are ignored
    // because the directories usually exist from earlier runs.
    mkdir((std::string(VARELO_BINARY_DIR) + "/Testing").c_str(), 0777);
    mkdir(base.c_str(), 0777);
    std::string tmpl = base + "/run-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) {
        path_ = name.data();
    }
}

TempDir::~TempDir() {
    if (path_.empty()) {
        return;
    }
    // FTW_DEPTH visits contents before their directory, since remove fails on a directory that is
    // not empty. FTW_PHYS removes symbolic links themselves instead of following them.
    nftw(
        path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    DIR* d = opendir(path_.c_str());
    // A directory that cannot be opened looks the same as an empty one.
    if (d == nullptr) {
        return names;
    }
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") {
            names.push_back(n);
        }
    }
    closedir(d);
    // readdir promises no order; sorting lets tests compare listings taken before and after a run.
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes. A file that cannot be opened yields an empty
    // vector, like an empty file.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    struct stat st;
    // True for directories too; symbolic links are followed, so a dangling one counts as absent.
    return stat(path.c_str(), &st) == 0;
}

}  // namespace tooltest
