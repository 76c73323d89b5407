#include "engine/CurlLibrary.h"

#include <dlfcn.h>

namespace engine {

namespace {

struct Loaded {
    CurlLibrary api{};
    bool ok = false;
    std::string error;
};

template <typename Fn>
bool Resolve(void* lib, const char* name, Fn& out, std::string& error) {
    out = reinterpret_cast<Fn>(dlsym(lib, name));
    if (!out && error.empty()) error = std::string("libcurl lacks ") + name;
    return out != nullptr;
}

Loaded Load() {
    Loaded l;
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        l.error = std::string("cannot load libcurl: ") + (e ? e : "unknown error");
        return l;
    }
    CurlLibrary& a = l.api;
    std::string& e = l.error;
    bool ok = Resolve(lib, "curl_global_init", a.global_init, e) & Resolve(lib, "curl_easy_init", a.easy_init, e) &
              Resolve(lib, "curl_easy_setopt", a.easy_setopt, e) & Resolve(lib, "curl_easy_getinfo", a.easy_getinfo, e) &
              Resolve(lib, "curl_easy_cleanup", a.easy_cleanup, e) &
              Resolve(lib, "curl_easy_strerror", a.easy_strerror, e) &
              Resolve(lib, "curl_easy_unescape", a.easy_unescape, e) & Resolve(lib, "curl_free", a.free, e) &
              Resolve(lib, "curl_multi_init", a.multi_init, e) & Resolve(lib, "curl_multi_setopt", a.multi_setopt, e) &
              Resolve(lib, "curl_multi_add_handle", a.multi_add_handle, e) &
              Resolve(lib, "curl_multi_remove_handle", a.multi_remove_handle, e) &
              Resolve(lib, "curl_multi_perform", a.multi_perform, e) & Resolve(lib, "curl_multi_poll", a.multi_poll, e) &
              Resolve(lib, "curl_multi_info_read", a.multi_info_read, e) &
              Resolve(lib, "curl_multi_strerror", a.multi_strerror, e) &
              Resolve(lib, "curl_slist_append", a.slist_append, e) &
              Resolve(lib, "curl_slist_free_all", a.slist_free_all, e);
    l.ok = ok;  // the library stays open for the life of the process
    return l;
}

const Loaded& Library() {
    static const Loaded loaded = Load();
    return loaded;
}

}  // namespace

const CurlLibrary* CurlLibrary::Get() { return Library().ok ? &Library().api : nullptr; }

const std::string& CurlLibrary::Error() { return Library().error; }

}  // namespace engine
