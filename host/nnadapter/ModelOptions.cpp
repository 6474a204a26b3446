/*
 * Turns a model's string metadata into typed options, rejecting malformed or out-of-range values.
 * ParseModelOptions walks the key map, sends each known key to a strict number parser and stops at
 * the first bad value, so the options may then be partly filled and should be discarded. QuantFor
 * later looks up the per-tensor entries built here.
 */
#include "ModelOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace nnhost {
namespace {

constexpr char kFailRun[] = "varelo.fail_run";
constexpr char kDelayMs[] = "varelo.delay_ms";
constexpr char kRunMs[] = "varelo.run_ms";
constexpr char kFailUnload[] = "varelo.fail_unload";
constexpr char kQuantPrefix[] = "varelo.quant.";
constexpr char kScaleSuffix[] = ".scale";
constexpr char kZeroPointSuffix[] = ".zero_point";

// Accepts a whole decimal number within lo..hi and leaves out untouched on failure. "12x" fails
// because end stops at the x.
bool ParseInteger(const std::string& text, long long lo, long long hi, long long* out) {
    if (text.empty()) {
        return false;
    }
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would reject a good value.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseScale(const std::string& text, float* out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    // strtof also accepts "nan" and "inf", so finiteness is tested separately; zero and negative
    // scales are refused too.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v <= 0.0f) {
        return false;
    }
    *out = v;
    return true;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Uses find instead of operator[], so a lookup adds no entry and works on const options.
QuantParam ModelOptions::QuantFor(const std::string& tensorName) const {
    auto it = quant.find(tensorName);
    return it == quant.end() ? QuantParam() : it->second;
}

bool ParseModelOptions(const std::map<std::string, std::string>& props, ModelOptions* options,
                       std::string* error) {
    const std::string quantPrefix = kQuantPrefix;
    for (const auto& kv : props) {
        const std::string& key = kv.first;
        const std::string& value = kv.second;
        long long n = 0;
        // Stays true for a key that matches no branch, so unknown keys pass without an error.
        bool ok = true;
        if (key == kFailRun) {
            ok = ParseInteger(value, 1, INT64_MAX, &n);
            options->failRun = static_cast<uint64_t>(n);
        } else if (key == kDelayMs) {
            ok = ParseInteger(value, 0, 600000, &n);
            options->delayMs = static_cast<uint32_t>(n);
        } else if (key == kRunMs) {
            ok = ParseInteger(value, 0, 600000, &n);
            options->runMs = static_cast<uint32_t>(n);
        } else if (key == kFailUnload) {
            ok = ParseInteger(value, 0, 1, &n);
            options->failUnload = n == 1;
        } else if (key.compare(0, quantPrefix.size(), quantPrefix) == 0 && EndsWith(key, kScaleSuffix)) {
            // The tensor name is what lies between prefix and suffix: "varelo.quant.in.scale" has
            // 21 characters, less 13 and 6 leaves "in". The sizeof counts the terminating zero,
            // hence the 1 taken off.
            std::string tensor =
                key.substr(quantPrefix.size(), key.size() - quantPrefix.size() - (sizeof(kScaleSuffix) - 1));
            ok = ParseScale(value, &options->quant[tensor].scale);
        } else if (key.compare(0, quantPrefix.size(), quantPrefix) == 0 && EndsWith(key, kZeroPointSuffix)) {
            std::string tensor = key.substr(quantPrefix.size(),
                                            key.size() - quantPrefix.size() - (sizeof(kZeroPointSuffix) - 1));
            ok = ParseInteger(value, -255, 255, &n);
            // Scale and zero point share one entry, created with defaults by whichever key comes
            // first, so a model may give just one of them.
            options->quant[tensor].zeroPoint = static_cast<int32_t>(n);
        }
        if (!ok) {
            *error = "metadata \"" + key + "\" has the bad value \"" + value + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace nnhost
