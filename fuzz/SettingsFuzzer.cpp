// The three settings readers on arbitrary file contents: each either fills its settings or
// returns a failure code, and never reads outside the file's bytes. The same file then serves
// as every plug-in's settings file through the plug-in's Init (what AlgoInit calls once the
// compute session is up), so that whatever sizes it gives are refused or derived soundly.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "CameraHost.h"
#include "FuzzFile.h"
#include "VareloAlgoInterface.h"
#include "algo/CPluginAlgo.h"
#include "config/DeMoireConfig.h"
#include "config/RgbSRConfig.h"
#include "config/TextSRConfig.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("ANDROID_LOG_TAGS", "*:S", 0);
    setenv("vendor.camera.plq.VareloAlgo.clprogram", VARELO_SOURCE_DIR "/cl/deblur.cl", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = vfuzz::FuzzDir() + "settings.xml";
    vfuzz::WriteWhole(path, data, size);
    vfuzz::WriteWhole(vfuzz::FuzzDir() + "textSRconfig.xml", data, size);
    vfuzz::WriteWhole(vfuzz::FuzzDir() + "rgbSRconfig.xml", data, size);
    {
        PLQ::TextSRSettings settings{};
        PLQ::TextSRConfig(path).Parse(settings);
    }
    {
        PLQ::DeMoireSettings settings{};
        PLQ::DeMoireConfig(path).Parse(settings);
    }
    {
        PLQ::RgbSRSettings settings{};
        PLQ::RgbSRConfig(path).Parse(settings);
    }
    const int liveBefore = CameraHostLiveBuffers();
    AlgoInitParam init{};
    init.pAllocator = const_cast<HostAllocatorDescriptor*>(CameraHostDescriptor());
    init.configPath = vfuzz::FuzzDir().c_str();
    for (auto create : {PLQ::CreateTextSRAlgo, PLQ::CreateDeMoireAlgo, PLQ::CreateRgbSRAlgo}) {
        std::shared_ptr<PLQ::CPluginAlgo> plugin = create();
        if (plugin == nullptr) {
            std::abort();
        }
        if (plugin->Init(&init) == 0) {
            plugin->Deinit();
        }
    }
    if (CameraHostLiveBuffers() != liveBefore) {
        std::abort();
    }
    return 0;
}
