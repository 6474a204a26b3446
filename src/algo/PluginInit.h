// The part of Init every luma plug-in shares: the settings file path (the host's configPath
// followed directly by the plug-in's file name), the reader, the check of settings no frame
// could work with, and the "__Init__" step around them. `derive` runs inside the step after a
// successful read and check, for the plug-in's own network sizes and log lines.
#pragma once

#include <cstdint>
#include <string>

#include "VareloAlgoInterface.h"
#include "algo/PluginStep.h"
#include "config/SettingsCheck.h"
#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

// `configLabel` names the plug-in in the second I line ("<label> configPath: %s").
template <class Reader, class Settings, class Derive>
uint32_t InitPluginSettings(const char* tag, const AlgoInitParam* param, const char* configFileName,
                            const char* configLabel, Settings& settings, Derive derive) {
    VLOG_ENTER(tag, "Init");
    if (param == nullptr || param->configPath == nullptr) {
        VLOGE_FN(tag, "Init", "param is nullptr");
        return RC_NullPointer;
    }
    PluginStep step(tag, "__Init__");
    const std::string path = std::string(param->configPath) + configFileName;
    VLOGI_FN(tag, "Init", "xml_file: %s", path.c_str());
    VLOGI_FN(tag, "Init", "%s configPath: %s", configLabel, param->configPath);
    {
        Reader reader(path);
        const uint32_t ret = reader.Parse(settings);
        if (ret != RC_OK) {
            VLOGE_FN(tag, "Init", "read xml fail! ret = %s", ResultCodeName(ret));
            return RC_InitFailed;
        }
    }
    if (CheckPatchSettings(tag, path, settings) != RC_OK) {
        return RC_InitFailed;
    }
    derive();
    step.Done();
    return RC_OK;
}

}  // namespace PLQ
