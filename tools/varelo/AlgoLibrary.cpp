/*
 * Opens the algorithm library with dlopen and fills the public function pointers with dlsym. Load
 * must succeed before the pointers are called; it stops at the first missing symbol, and pointers
 * resolved before that stay set.
 */
#include "AlgoLibrary.h"

#include <dlfcn.h>

namespace varelo_tool {

namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn, const std::string& path, std::string& error) {
    // Clears any older error, so that the reason read below belongs to this lookup.
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        const char* reason = dlerror();
        error =
            "library '" + path + "' has no " + name + (reason != nullptr ? std::string(": ") + reason : "");
        return false;
    }
    fn = reinterpret_cast<Fn>(symbol);
    return true;
}

}  // namespace

bool AlgoLibrary::Load(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here rather than at the first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load library '" + path + "': " + (reason != nullptr ? reason : "unknown error");
        return false;
    }
    return Resolve(handle_, "AlgoInit", Init, path, error) &&
           Resolve(handle_, "AlgoProcess", Process, path, error) &&
           Resolve(handle_, "AlgoReset", Reset, path, error) &&
           Resolve(handle_, "AlgoDeinit", Deinit, path, error) &&
           Resolve(handle_, "GetVersion", Version, path, error);
}

}  // namespace varelo_tool
