/*
 * Turns the options into the list of images to run and the files each one writes, and refuses a
 * run in which one file would overwrite another. PlanRun expands directories, decides between a
 * single run and a batch, then fills in one job per input. Both kinds of run compare files by
 * PathKey, so two spellings of one path count as one file. Nothing is created here: output
 * directories are only recorded in the plan.
 */
#include "RunPlan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "FileUtil.h"

namespace varelo_tool {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for most negative values, which
// a signed char holds for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
    // The size test comes first: without it the unsigned subtraction would wrap for a name shorter
    // than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool IsImageName(const std::string& name) {
    const std::string n = Lower(name);
    return EndsWith(n, ".png") || EndsWith(n, ".jpg") || EndsWith(n, ".jpeg");
}

// What a directory contributes: images, or raw frames named by their layout when --size is
// given; never the tool's own results from an earlier run of any algorithm into the same
// directory.
bool Wanted(const Options& o, const std::string& name) {
    FrameFormat format;
    if (o.rawWidth != 0 ? !FormatFromExtension(name, format) : !IsImageName(name)) {
        return false;
    }
    const std::string stem = StemOf(name);
    // Stems are matched by their ending alone, so a user's own picture with such a name is skipped
    // too. A file named directly as an input does not pass through here and still runs.
    for (Algo algo : {Algo::kText, Algo::kRgb, Algo::kMoire}) {
        const std::string suffix = std::string("_") + AlgoName(algo);
        if (EndsWith(stem, suffix) || EndsWith(stem, suffix + "_compare")) {
            return false;
        }
    }
    return true;
}

// Appends to `files`, so several directories add up in the order given. Subdirectories are not
// entered. A directory with nothing usable is an error, which also guarantees PlanRun at least one
// file.
bool ListDirectory(const Options& o, const std::string& dir, std::vector<std::string>& files,
                   std::string& error) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        error = "cannot read directory '" + dir + "'";
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name[0] != '.' && Wanted(o, name) && IsRegularFile(JoinPath(dir, name))) {
            names.push_back(name);
        }
    }
    ::closedir(d);
    if (names.empty()) {
        error = "directory '" + dir + "' holds no " +
                (o.rawWidth != 0 ? "raw frames (.nv12, .nv21, .rgb16, .rgb)" : "PNG or JPEG images");
        return false;
    }
    // readdir gives names in no fixed order; sorting makes the order repeatable. It compares
    // characters, so a10.png comes before a2.png.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        files.push_back(JoinPath(dir, name));
    }
    return true;
}

// In a batch an output option names a directory: an existing file there is a mistake.
bool OutputDirectory(const std::string& dir, const char* option, RunPlan& plan, std::string& error) {
    if (dir.empty()) {
        return true;
    }
    if (IsStandardOutput(dir)) {
        error =
            std::string(option) + " - writes one picture to standard output; several images need a directory";
        return false;
    }
    // A path that does not exist yet passes and is recorded; PrepareOutputs in Runner.cpp makes it
    // before the first frame.
    if (!IsDirectory(dir) && IsRegularFile(dir)) {
        error = std::string(option) + " names a directory when several images are run, but '" + dir +
                "' is a file";
        return false;
    }
    plan.directories.push_back(dir);
    return true;
}

// Tries the input's full name first, then its stem with each extension in turn: for a.jpg that is
// a.jpg, then a.png, and so on. An empty result means no reference was found.
std::string ReferenceFor(const std::string& dir, const std::string& input) {
    const std::string same = JoinPath(dir, BaseName(input));
    if (IsRegularFile(same)) {
        return same;
    }
    for (const char* ext : {".png", ".jpg", ".jpeg", ".PNG", ".JPG", ".JPEG"}) {
        const std::string candidate = JoinPath(dir, StemOf(input) + ext);
        if (IsRegularFile(candidate)) {
            return candidate;
        }
    }
    return "";
}

// One text per file however it is written ("a.png", "./a.png", "/abs/dir/a.png", a symbolic
// link to it); "-" for standard output.
std::string PathKey(const std::string& path) {
    if (IsStandardOutput(path)) {
        return path;
    }
    // realpath with a null buffer allocates the result, so it has to be freed. It fails for a file
    // that does not exist yet, as an output may not.
    if (char* whole = ::realpath(path.c_str(), nullptr)) {
        std::string key = whole;
        std::free(whole);
        return key;
    }
    // For a new file the directory is resolved and the name appended, so links in the directory
    // part still lead to one key. If the directory is missing too, the absolute path has to serve.
    char* dir = ::realpath(DirName(path).c_str(), nullptr);
    if (dir == nullptr) {
        return AbsolutePath(path);
    }
    std::string key = JoinPath(dir, BaseName(path));
    std::free(dir);
    return key;
}

bool IsSpecialFile(const std::string& path) {
    struct stat st;
    return !IsStandardOutput(path) && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
           !S_ISDIR(st.st_mode);
}

// No file of a single run may be another of its files: an output over the input or the
// reference, or two outputs into one file, would lose one of them. Devices and FIFOs
// (/dev/null) may take several.
bool CheckSingleRunFiles(const Options& o, const ImageJob& job, std::string& error) {
    struct Role {
        const std::string* path;
        const char* name;
        bool written;
    };
    // The two files that are read come first. When a read and a written file clash, the later
    // `role` is therefore the written one, and the messages below rely on that.
    const Role roles[] = {{&job.input, "the input", false},  {&job.reference, "the reference", false},
                          {&job.output, "-o", true},         {&job.rawOutput, "-r", true},
                          {&job.compare, "--compare", true}, {&o.json, "--json", true},
                          {&o.traceFile, "--trace", true}};
    std::map<std::string, const Role*> seen;
    for (const Role& role : roles) {
        if (role.path->empty() || IsSpecialFile(*role.path)) {
            continue;
        }
        auto inserted = seen.emplace(PathKey(*role.path), &role);
        if (inserted.second) {
            continue;
        }
        const Role& first = *inserted.first->second;
        if (!first.written && !role.written) {
            continue;  // the input as its own reference is read twice, which harms nothing
        }
        if (!first.written) {
            error = std::string(role.name) + " '" + *role.path + "' would write over " + first.name + " '" +
                    *first.path + "'";
        } else {
            error = std::string(first.name) + " and " + role.name + " both name '" + *role.path +
                    "': give each its own file";
        }
        return false;
    }
    return true;
}

}  // namespace

// The result is PNG whatever the input's extension, so a.jpg and a.png in one directory get the
// same path; PlanRun refuses such a batch.
std::string DefaultOutputPath(Algo algo, const std::string& input) {
    std::string name = StemOf(input) + "_" + AlgoName(algo) + ".png";
    std::string dir = DirName(input);
    return IsWritableDirectory(dir) ? JoinPath(dir, name) : name;
}

// A failure can leave `plan` partly filled, so use it only after true. It then holds at least one
// job, and exactly one when `batch` is false.
bool PlanRun(const Options& o, const std::string& sample, RunPlan& plan, std::string& error) {
    std::vector<std::string> inputs = o.inputs;
    if (inputs.empty()) {
        if (sample.empty()) {
            error = "no input given and no bundled sample found (see --help)";
            return false;
        }
        inputs.push_back(sample);
    }
    plan.batch = inputs.size() > 1;
    std::vector<std::string> files;
    for (const std::string& input : inputs) {
        if (IsDirectory(input)) {
            // A directory makes a batch even when it holds a single image, so the meaning of the
            // output options does not depend on its contents.
            plan.batch = true;
            if (!ListDirectory(o, input, files, error)) {
                return false;
            }
        } else {
            files.push_back(input);
        }
    }

    if (!plan.batch) {
        ImageJob job{files[0], o.output.empty() ? DefaultOutputPath(o.algo, files[0]) : o.output, o.rawOutput,
                     o.compare, o.reference};
        plan.jobs.push_back(job);
        return CheckSingleRunFiles(o, job, error);
    }
    if (!OutputDirectory(o.output, "-o", plan, error) ||
        !OutputDirectory(o.rawOutput, "--raw-output", plan, error) ||
        !OutputDirectory(o.compare, "--compare", plan, error)) {
        return false;
    }
    if (!o.reference.empty() && !IsDirectory(o.reference)) {
        error = "--reference names a directory of references when several images are run; '" + o.reference +
                "' is not one";
        return false;
    }
    const std::string tag = std::string("_") + AlgoName(o.algo);
    std::map<std::string, std::string> writers;      // file key -> the input reading or writing it
    std::map<std::string, std::string> referenceOf;  // input -> its reference, when found
    std::set<std::string> references;                // their keys
    for (const std::string& input : files) {
        // All inputs are entered before any output is checked, so an early image's output is also
        // caught when it would land on a later input. If the same path is given twice, emplace
        // keeps the first entry and the second copy fails on its output.
        writers.emplace(PathKey(input), input);
        if (o.reference.empty()) {
            continue;
        }
        const std::string reference = ReferenceFor(o.reference, input);
        if (reference.empty()) {
            plan.warnings.push_back("no reference for '" + input + "' in '" + o.reference +
                                    "': it runs unmeasured");
        } else {
            referenceOf[input] = reference;
            references.insert(PathKey(reference));
        }
    }
    for (const std::string& input : files) {
        const std::string stem = StemOf(input);
        ImageJob job;
        job.input = input;
        job.output =
            o.output.empty() ? DefaultOutputPath(o.algo, input) : JoinPath(o.output, stem + tag + ".png");
        if (!o.rawOutput.empty()) {
            FrameFormat format = o.format;
            if (!o.formatGiven) {
                FormatFromExtension(input, format);
            }
            job.rawOutput = JoinPath(o.rawOutput, stem + tag + "." + FormatExtension(format));
        }
        if (!o.compare.empty()) {
            job.compare = JoinPath(o.compare, stem + tag + "_compare.png");
        }
        if (referenceOf.count(input) != 0) {
            job.reference = referenceOf[input];
        }
        for (const std::string* path : {&job.output, &job.rawOutput, &job.compare}) {
            if (path->empty()) {
                continue;
            }
            const std::string key = PathKey(*path);
            // References are kept apart from `writers` because one may also be an input, or serve
            // several inputs, without harm.
            if (references.count(key) != 0) {
                error = "'" + input + "' would write over the reference '" + *path + "'";
                return false;
            }
            auto inserted = writers.emplace(key, input);
            if (!inserted.second) {
                const std::string& other = inserted.first->second;
                // The stored input tells the two clashes apart. If its own key is this one, the
                // output would land on that input. Otherwise its output has already claimed the
                // path, as when a.png and a.jpg go to one directory under the stem a.
                error = PathKey(other) == key
                            ? "'" + input + "' would write over the input '" + *path + "'"
                            : "'" + other + "' and '" + input + "' would both write '" + *path + "'";
                return false;
            }
        }
        plan.jobs.push_back(job);
    }
    // The report and the trace are files of the whole batch.
    for (const auto& file : {std::make_pair(&o.json, "--json"), std::make_pair(&o.traceFile, "--trace")}) {
        const std::string& path = *file.first;
        if (path.empty() || IsStandardOutput(path) || IsSpecialFile(path)) {
            continue;
        }
        // By now `writers` holds the inputs and results of all jobs, so a report or trace named
        // like one of them is refused before anything runs.
        const std::string key = PathKey(path);
        auto hit = writers.find(key);
        if (references.count(key) != 0) {
            error = std::string(file.second) + " '" + path + "' would write over a reference";
            return false;
        }
        if (hit != writers.end()) {
            error = std::string(file.second) + " '" + path + "' would write over " +
                    (PathKey(hit->second) == key ? "the input '" : "a result of '") + hit->second + "'";
            return false;
        }
        writers.emplace(key, path);
    }
    return true;
}

}  // namespace varelo_tool
