/*
 * Builds the report as one JSON tree and returns it as indented text. JsonReport writes the run's
 * settings, lets ImageJson turn each result into an object while it counts the failures, and
 * closes with a summary whose means come from MeanQuality. Small helpers map absent values to
 * null, so image objects carry the same top-level keys whether or not the image succeeded.
 */
#include "JsonReport.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "FrameStats.h"
#include "ResultNames.h"

namespace varelo_tool {

namespace {

// Keys in the order written, for people reading the file too.
using json = nlohmann::ordered_json;

// JSON has no infinity or NaN.
json Number(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

json Text(const std::string& s) {
    return s.empty() ? json(nullptr) : json(s);
}

json Frame(const FrameGeometry& g) {
    return json{{"width", g.width}, {"height", g.height}, {"format", FormatName(g.format)}};
}

json QualityJson(const Quality& q) {
    return json{{"psnr", Number(q.psnr)}, {"ssim", Number(q.ssim)}};
}

json ImageJson(const ImageResult& r, bool upscaled) {
    // The output path appears only if the PNG was written, whereas rawOutput and compare echo the
    // job's paths even for a failed image.
    json image{{"input", r.job.input},
               {"output", r.written ? Text(r.job.output) : json(nullptr)},
               {"rawOutput", Text(r.job.rawOutput)},
               {"compare", Text(r.job.compare)},
               {"ok", r.ok},
               {"error", Text(r.error)}};
    // Null keeps an image that never reached the library apart from one it answered with code 0,
    // the field's default.
    image["resultCode"] = r.libraryCalled ? json(r.resultCode) : json(nullptr);
    image["resultName"] = r.libraryCalled ? json(ResultName(r.resultCode)) : json(nullptr);
    image["inputFrame"] = r.haveFrames ? Frame(r.in) : json(nullptr);
    image["outputFrame"] = r.haveFrames ? Frame(r.out) : json(nullptr);
    // The picture written: the output frame, or the part of it that holds a padded image.
    image["padded"] = r.padded;
    image["result"] = r.written ? json{{"width", r.resultWidth}, {"height", r.resultHeight}} : json(nullptr);
    image["notes"] = r.notes;
    // Summarize gives zeros for an empty list, which would read as measured times, so no frames
    // means null.
    if (r.frameMs.empty()) {
        image["timeMs"] = nullptr;
    } else {
        const TimeSummary t = Summarize(r.frameMs);
        image["timeMs"] = json{{"median", t.median}, {"min", t.min}, {"max", t.max}, {"frames", r.frameMs}};
    }
    image["initMs"] = r.initMs >= 0 ? json(r.initMs) : json(nullptr);
    if (r.haveQuality) {
        image["metrics"] = json{{"reference", r.job.reference},
                                {"output", QualityJson(r.quality)},
                                {"baseline", QualityJson(r.baseline)},
                                {"baselineKind", BaselineName(upscaled)}};
    } else {
        image["metrics"] = nullptr;
    }
    return image;
}

}  // namespace

std::string JsonReport(const RunInfo& info, const std::vector<ImageResult>& results) {
    const bool upscaled = info.algo == Algo::kRgb;
    json doc{{"algo", AlgoName(info.algo)},
             {"mode", info.algo == Algo::kRgb ? json(ModeName(info.mode)) : json(nullptr)},
             {"format", FormatName(info.format)},
             {"frames", info.frames},
             {"threads", info.threads.count},
             {"library", json{{"path", info.library}, {"version", Text(info.version)}}}};
    doc["model"] = info.haveModel ? json{{"path", info.model.Path()}, {"quantised", info.model.quantised}}
                                  : json(nullptr);
    // An explicit array makes a run without results print [] instead of null.
    json images = json::array();
    int failed = 0;
    for (const ImageResult& r : results) {
        images.push_back(ImageJson(r, upscaled));
        failed += r.ok ? 0 : 1;
    }
    doc["images"] = std::move(images);
    json summary{{"images", results.size()}, {"failed", failed}, {"handles", info.inits}};
    const QualityMeans means = MeanQuality(results);
    // Unlike the image objects, the summary omits these keys when nothing was measured, so readers
    // must test for them. A mean can still be null, for example when every PSNR was infinite.
    if (means.measured > 0) {
        summary["measured"] = means.measured;
        summary["mean"] = QualityJson(means.output);
        summary["baselineMean"] = QualityJson(means.baseline);
        summary["baselineKind"] = BaselineName(upscaled);
    }
    doc["summary"] = std::move(summary);
    return doc.dump(2) + "\n";
}

}  // namespace varelo_tool
