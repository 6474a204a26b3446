/*
 * Formats the closing report of a run from its RunInfo and ImageResult data and writes it to the
 * given stream. PrintSingle prints labelled lines for one image; PrintBatch collects rows of text,
 * lets FormatTable align them, and adds the totals. Both share the helpers for the title, the
 * model and library lines and the diagnostics, so those read alike in either report. Timing and
 * mean figures come from Summarize and MeanQuality, and a table value that is missing is shown as
 * a dash.
 */
#include "Summary.h"

#include <cmath>
#include <cstdio>

#include "FrameStats.h"

namespace varelo_tool {

namespace {

// The buffer keeps at most 63 characters; snprintf cuts off a longer number instead of overrunning
// it.
std::string Fixed(double v, int digits) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", digits, v);
    return text;
}

std::string Title(const RunInfo& info) {
    std::string title = AlgoTitle(info.algo);
    if (info.algo == Algo::kRgb) {
        title += std::string(" (") + ModeName(info.mode) + ")";
    }
    return title;
}

void PrintModelAndLibrary(std::FILE* out, const RunInfo& info) {
    if (info.haveModel) {
        std::fprintf(out, "  model   %s (%s)\n", info.model.Path().c_str(),
                     info.model.quantised ? "quantised" : "float");
    }
    std::fprintf(out, "  library %s (%s)\n", info.library.c_str(), info.version.c_str());
    std::fprintf(out, "  threads %d network thread%s (%s)\n", info.threads.count,
                 info.threads.count == 1 ? "" : "s", info.threads.source.c_str());
}

// "nv12 640x480", or for a padded image "nv12 456x456 frame, cropped to 300x200".
std::string OutputText(const ImageResult& r) {
    std::string text = DescribeFrame(r.out);
    if (r.padded) {
        text += " frame, cropped to " + std::to_string(r.resultWidth) + "x" + std::to_string(r.resultHeight);
    }
    return text;
}

void PrintDiagnostics(std::FILE* out, const Options& o) {
    if (!o.traceFile.empty()) {
        std::fprintf(out, "  trace   %s (open it in ui.perfetto.dev)\n", o.traceFile.c_str());
    }
    if (!o.dumpDir.empty()) {
        std::fprintf(out, "  dumps   %s\n", o.dumpDir.c_str());
    }
    if (!o.json.empty()) {
        std::fprintf(out, "  json    %s\n", o.json.c_str());
    }
}

std::string QualityText(const Quality& q) {
    return "PSNR " + FormatPsnr(q.psnr) + " dB, SSIM " + FormatSsim(q.ssim);
}

}  // namespace

// NaN stands for a missing value, so it is tested before anything is formatted. Zero error gives
// an infinite PSNR, which gets a fixed word; 35.214 becomes 35.21.
std::string FormatPsnr(double psnr) {
    if (std::isnan(psnr)) {
        return "-";
    }
    return std::isinf(psnr) ? "inf" : Fixed(psnr, 2);
}

std::string FormatSsim(double ssim) {
    return std::isnan(ssim) ? "-" : Fixed(ssim, 4);
}

// Needs two passes, since the padding of the first row may depend on a cell in the last. Rows may
// differ in length: widths grows to the longest row.
std::string FormatTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line = " ";
        for (size_t i = 0; i < row.size(); ++i) {
            line += " " + row[i];
            if (i + 1 < row.size()) {
                // One space here plus the one put before the next cell makes the gap of two. In a
                // column of width 6, "input" gets 6 - 5 + 1 = 2 spaces here, so the next cell
                // starts three spaces after it.
                line += std::string(widths[i] - row[i].size() + 1, ' ');
            }
        }
        // An empty last cell, as in the mean row, would leave trailing padding. For a line of
        // blanks find_last_not_of returns npos, npos + 1 wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

void PrintSingle(std::FILE* out, const Options& o, const RunInfo& info, const ImageResult& r) {
    std::fprintf(out, "varelo: %s, %d frame%s\n", Title(info).c_str(), info.frames,
                 info.frames == 1 ? "" : "s");
    std::string inputText = DescribeFrame(r.in);
    if (r.padded) {
        // The result size is in output pixels, so dividing by the scale gives the size before
        // padding. A 228-wide input frame with a 456-wide output gives scale 2, and a 300x200
        // result came from 150x100. The input width must not be zero.
        const uint32_t scale = r.out.width / r.in.width;
        inputText += " frame, padded from " + std::to_string(r.resultWidth / scale) + "x" +
                     std::to_string(r.resultHeight / scale);
    }
    std::fprintf(out, "  input   %s (%s)\n", r.job.input.c_str(), inputText.c_str());
    std::fprintf(out, "  output  %s (%s)\n", r.job.output.c_str(), OutputText(r).c_str());
    if (!r.job.rawOutput.empty()) {
        std::fprintf(out, "  raw     %s (%zu bytes)\n", r.job.rawOutput.c_str(), r.out.bytes);
    }
    if (!r.job.compare.empty()) {
        // The split view keeps the result's size, while side by side doubles the width: a 300x200
        // result gives 300x200 or 600x200.
        const bool split = o.compareView == CompareView::kSplit;
        std::fprintf(out, "  compare %s (%s, %ux%u)\n", r.job.compare.c_str(),
                     split ? "input left, output right" : "input and output side by side",
                     split ? r.resultWidth : r.resultWidth * 2, r.resultHeight);
    }
    if (r.haveQuality) {
        std::fprintf(out, "  quality %s against %s; %s: %s\n", QualityText(r.quality).c_str(),
                     r.job.reference.c_str(), BaselineName(info.algo == Algo::kRgb),
                     QualityText(r.baseline).c_str());
    }
    PrintModelAndLibrary(out, info);
    const TimeSummary t = Summarize(r.frameMs);
    std::fprintf(out, "  time    median %.1f ms, min %.1f ms, max %.1f ms per frame; AlgoInit %.1f ms\n",
                 t.median, t.min, t.max, r.initMs);
    PrintDiagnostics(out, o);
}

void PrintBatch(std::FILE* out, const Options& o, const RunInfo& info,
                const std::vector<ImageResult>& results) {
    // The option, not the results, decides on the four quality columns, so image rows keep the
    // heading's cell count even when an image could not be measured.
    const bool metrics = !o.reference.empty();
    const char* base = BaselineName(info.algo == Algo::kRgb);
    std::fprintf(out, "varelo: %s, %zu images, %d frame%s each\n", Title(info).c_str(), results.size(),
                 info.frames, info.frames == 1 ? "" : "s");
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> head = {"input", "output", "size", "ms/frame"};
    if (metrics) {
        head.insert(head.end(), {"PSNR", std::string("PSNR ") + base, "SSIM", std::string("SSIM ") + base});
    }
    head.push_back("result");
    rows.push_back(head);
    int failed = 0;
    for (const ImageResult& r : results) {
        std::vector<std::string> row = {r.job.input};
        // written and ok are separate flags: a row with written set and ok unset shows both its
        // output and its error.
        row.push_back(r.written ? r.job.output : "-");
        row.push_back(r.written ? std::to_string(r.resultWidth) + "x" + std::to_string(r.resultHeight) +
                                      (r.padded ? " (padded)" : "")
                                : "-");
        row.push_back(r.frameMs.empty() ? "-" : Fixed(Summarize(r.frameMs).median, 1));
        if (metrics) {
            const bool q = r.haveQuality;
            row.push_back(q ? FormatPsnr(r.quality.psnr) : "-");
            row.push_back(q ? FormatPsnr(r.baseline.psnr) : "-");
            row.push_back(q ? FormatSsim(r.quality.ssim) : "-");
            row.push_back(q ? FormatSsim(r.baseline.ssim) : "-");
        }
        row.push_back(r.ok ? "ok" : r.error);
        failed += r.ok ? 0 : 1;
        rows.push_back(row);
    }
    const QualityMeans means = MeanQuality(results);
    // The mean row needs the quality columns and at least one measured image. Its empty cells keep
    // the means under their headings, nine cells in all.
    if (metrics && means.measured > 0) {
        rows.push_back({"mean of " + std::to_string(means.measured), "", "", "",
                        FormatPsnr(means.output.psnr), FormatPsnr(means.baseline.psnr),
                        FormatSsim(means.output.ssim), FormatSsim(means.baseline.ssim), ""});
    }
    std::fputs(FormatTable(rows).c_str(), out);
    PrintModelAndLibrary(out, info);
    std::fprintf(out, "  handles %d (one AlgoInit serves while the frame size stays the same)\n", info.inits);
    PrintDiagnostics(out, o);
    std::fprintf(out, "  result  %zu image%s, %zu done, %d failed\n", results.size(),
                 results.size() == 1 ? "" : "s", results.size() - static_cast<size_t>(failed), failed);
}

}  // namespace varelo_tool
