/*
 * Reads and writes whole files for the tool and provides the path helpers around that. Both
 * CheckOutputPath and WriteOutputFile go through ResolveTarget, so the early check and the later
 * write classify a path by the same rules. That classification selects the route: a temporary file
 * and rename, or a direct write. Failures come back as false with a message naming the path the
 * caller gave, not the resolved link target or the temporary file.
 */
#include "FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varelo_tool {

namespace {

// The error number is passed in, so a caller can save errno before cleanup calls change it.
std::string Reason(const char* what, const std::string& path, int err) {
    return std::string(what) + " '" + path + "': " + std::strerror(err);
}

// Writes all of `data` to `fd`; 0 or the errno of the failure.
int WriteAll(int fd, const uint8_t* p, size_t size) {
    size_t done = 0;
    while (done < size) {
        // write may accept only part of the data, for example on a pipe, so the loop goes on from
        // `done`.
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of 0 sets no errno and would repeat forever, so it is reported as EIO.
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The file a write to `path` lands in: a symbolic link is followed, so that the rename
// replaces the file it points to and not the link.
std::string WriteTarget(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and never report one.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// The kind picks the way of writing: kNew and kRegular go through a temporary file, kSpecial is
// written directly, and the other two are refused.
enum class TargetKind { kNew, kRegular, kDirectory, kSpecial, kUnknown };

TargetKind KindOf(const std::string& target, int& err) {
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        err = errno;
        // Only a missing file counts as new. Other failures, such as a directory that may not be
        // searched, are passed on through `err`.
        return errno == ENOENT ? TargetKind::kNew : TargetKind::kUnknown;
    }
    if (S_ISDIR(st.st_mode)) {
        return TargetKind::kDirectory;
    }
    return S_ISREG(st.st_mode) ? TargetKind::kRegular : TargetKind::kSpecial;
}

bool WriteThroughTemporary(const std::string& path, const std::string& target, const uint8_t* data,
                           size_t size, std::string& error) {
    // The temporary file must be in the target's own directory, because rename cannot move a file
    // across file systems.
    std::string tmpl = JoinPath(DirName(target), "." + BaseName(target) + ".tmp-XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    // mkstemp replaces the X characters in place and needs a writable, terminated string;
    // afterwards `name` holds the real file name.
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = Reason("cannot write", path, errno);
        return false;
    }
    int err = WriteAll(fd, data, size);
    // mkstemp creates 0600; give the result the usual permissions.
    if (err == 0) {
        // The mask can be read only by setting it, so the second call puts the old value back.
        mode_t mask = ::umask(0);
        ::umask(mask);
        // A mask of 022 gives 0644, as for a file created in the ordinary way.
        if (::fchmod(fd, 0666 & ~mask) != 0) {
            err = errno;
        }
    }
    // The descriptor is closed even after a failure. close can itself report a delayed write
    // error, but it must not replace an earlier one.
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    // Only a complete, closed file is renamed, so the old content stays in place until this step
    // succeeds.
    if (err == 0 && ::rename(name.data(), target.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::unlink(name.data());
        error = Reason("cannot write", path, err);
        return false;
    }
    return true;
}

// A FIFO blocks here until a reader opens it, as a shell redirection would.
bool WriteStraight(const std::string& path, const std::string& target, const uint8_t* data, size_t size,
                   std::string& error) {
    // Without O_CREAT, a special file that has vanished meanwhile causes an error instead of being
    // created as a regular file. O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = Reason("cannot write", path, errno);
        return false;
    }
    struct stat st;
    // The path may name something else by now, so the opened descriptor is asked again. Nothing
    // has been written yet, and switching to the other route is still possible.
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        // Replaced since it was looked at: write it the way its kind asks for.
        ::close(fd);
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write '" + path + "': it is a directory";
            return false;
        }
        return WriteThroughTemporary(path, target, data, size, error);
    }
    int err = WriteAll(fd, data, size);
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err != 0) {
        error = Reason("cannot write", path, err);
        return false;
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Reason("cannot open", path, errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // The message is built before close, which could overwrite errno.
        error = Reason("cannot read", path, errno);
        ::close(fd);
        return false;
    }
    // Devices and FIFOs have no meaningful st_size, on which the read below depends.
    if (!S_ISREG(st.st_mode)) {
        error = "cannot read '" + path + "': not a regular file";
        ::close(fd);
        return false;
    }
    // The size is taken once: data appended during the read is ignored, and a file that ends early
    // is an error.
    data.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? Reason("cannot read", path, errno) : "cannot read '" + path + "': file shrank";
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

namespace {

// What a write to `path` lands in and how it is written. False with the reason for a
// directory or a path that cannot be looked at.
bool ResolveTarget(const std::string& path, std::string& target, bool& special, std::string& error) {
    target = WriteTarget(path);
    int err = 0;
    const TargetKind kind = KindOf(target, err);
    special = kind == TargetKind::kSpecial;
    if (kind == TargetKind::kDirectory) {
        error = "cannot write '" + path + "': it is a directory";
        return false;
    }
    if (kind == TargetKind::kUnknown) {
        error = Reason("cannot write", path, err);
        return false;
    }
    return true;
}

}  // namespace

bool IsStandardOutput(const std::string& path) {
    return path == "-";
}

bool CheckOutputPath(const std::string& path, std::string& error) {
    if (IsStandardOutput(path)) {
        return true;
    }
    std::string target;
    bool special = false;
    if (!ResolveTarget(path, target, special, error)) {
        return false;
    }
    if (special) {
        // The special file itself is opened for writing later, so its own permission matters and
        // not that of its directory.
        if (::access(target.c_str(), W_OK) != 0) {
            error = Reason("cannot write", path, errno);
            return false;
        }
        return true;
    }
    // The rename replaces a directory entry, so the directory must be writable even when the file
    // already exists.
    if (!IsWritableDirectory(DirName(target))) {
        error = "cannot write '" + path + "': no writable directory '" + DirName(target) + "'";
        return false;
    }
    return true;
}

bool WriteOutputFile(const std::string& path, const void* data, size_t size, std::string& error) {
    if (IsStandardOutput(path)) {
        // Standard output is left open, since it belongs to the process and not to this call.
        const int err = WriteAll(STDOUT_FILENO, static_cast<const uint8_t*>(data), size);
        if (err != 0) {
            error = Reason("cannot write", "standard output", err);
            return false;
        }
        return true;
    }
    std::string target;
    bool special = false;
    if (!ResolveTarget(path, target, special, error)) {
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return special ? WriteStraight(path, target, bytes, size, error)
                   : WriteThroughTemporary(path, target, bytes, size, error);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsWritableDirectory(const std::string& path) {
    // Creating an entry needs search permission on the directory as well as write permission.
    return IsDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool MakeDirectories(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "empty directory name";
        return false;
    }
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting one past the last slash skips a leading one and lengthens the prefix by one
        // component each round: "/a/b" gives "/a", then "/a/b", where npos ends the loop.
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        pos = next;
        if (partial.empty() || partial == "/" || IsDirectory(partial)) {
            continue;
        }
        // EEXIST is accepted because another process may have made the directory after the test
        // above.
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            error = Reason("cannot create directory", partial, errno);
            return false;
        }
    }
    // EEXIST is also what a plain file of that name causes, so the final result is checked once
    // more.
    if (!IsDirectory(path)) {
        error = "cannot create directory '" + path + "': not a directory";
        return false;
    }
    return true;
}

std::string DirName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& path) {
    std::string base = BaseName(path);
    size_t dot = base.rfind('.');
    // A leading dot is part of the name and starts no extension: ".png" stays ".png".
    return (dot == std::string::npos || dot == 0) ? base : base.substr(0, dot);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    // Adding a slash to an empty directory would turn a relative name into an absolute one.
    if (dir.empty()) {
        return name;
    }
    if (dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::vector<char> buf(4096);
    // When the current directory cannot be determined, the path is returned still relative.
    if (::getcwd(buf.data(), buf.size()) == nullptr) {
        return path;
    }
    return JoinPath(buf.data(), path);
}

std::string WithTrailingSlash(const std::string& dir) {
    if (!dir.empty() && dir.back() == '/') {
        return dir;
    }
    return dir + "/";
}

}  // namespace varelo_tool
