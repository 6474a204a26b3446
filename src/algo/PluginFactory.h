// The body of the plug-in factories: the plug-in and its control block in one allocation
// (std::make_shared), empty when that allocation fails.
#pragma once

#include <memory>
#include <new>

#include "algo/CPluginAlgo.h"

namespace PLQ {

template <class Plugin>
std::shared_ptr<CPluginAlgo> MakePlugin() {
    try {
        return std::make_shared<Plugin>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace PLQ
