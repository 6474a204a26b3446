// libVareloAlgo.so loaded as a camera host loads it: dlopen, then its five functions by name.
#pragma once

#include <VareloAlgoInterface.h>

#include <string>

namespace varelo_tool {

class AlgoLibrary {
  public:
    AlgoLibrary() = default;
    AlgoLibrary(const AlgoLibrary&) = delete;
    AlgoLibrary& operator=(const AlgoLibrary&) = delete;
    // The library stays loaded until the process ends: its process-wide objects report at
    // exit, after the host is done with it.
    ~AlgoLibrary() = default;

    // False with "cannot load library 'p': reason" in `error`.
    bool Load(const std::string& path, std::string& error);

    decltype(&::AlgoInit) Init = nullptr;
    decltype(&::AlgoProcess) Process = nullptr;
    decltype(&::AlgoReset) Reset = nullptr;
    decltype(&::AlgoDeinit) Deinit = nullptr;
    decltype(&::GetVersion) Version = nullptr;

  private:
    void* handle_ = nullptr;
};

}  // namespace varelo_tool
