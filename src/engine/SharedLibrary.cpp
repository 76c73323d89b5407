/*
 * Tries the given library names in order and keeps the first that dlopen takes; Symbol then looks
 * names up in that handle.
 */
#include "engine/SharedLibrary.h"

#include <dlfcn.h>

namespace engine {

SharedLibrary::SharedLibrary(std::string what, const std::vector<std::string>& names) : what_(std::move(what)) {
    std::string reason = "no library name given";
    for (const std::string& name : names) {
        handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) return;
        const char* e = dlerror();
        reason = e ? e : "unknown error";
    }
    error_ = "cannot load " + what_ + ": " + reason;
}

void* SharedLibrary::Symbol(const char* name) {
    if (!handle_) return nullptr;
    void* p = dlsym(handle_, name);
    // Only the first missing symbol is recorded; later ones just return null.
    if (!p && error_.empty()) error_ = what_ + " lacks " + name;
    return p;
}

}  // namespace engine
