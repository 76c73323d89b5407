#include "engine/CurlLibrary.h"

#include "engine/SharedLibrary.h"

namespace engine {

namespace {

void Resolve(SharedLibrary& lib, CurlLibrary& a) {
    lib.Resolve("curl_global_init", a.global_init);
    lib.Resolve("curl_easy_init", a.easy_init);
    lib.Resolve("curl_easy_setopt", a.easy_setopt);
    lib.Resolve("curl_easy_getinfo", a.easy_getinfo);
    lib.Resolve("curl_easy_cleanup", a.easy_cleanup);
    lib.Resolve("curl_easy_strerror", a.easy_strerror);
    lib.Resolve("curl_easy_unescape", a.easy_unescape);
    lib.Resolve("curl_free", a.free);
    lib.Resolve("curl_multi_init", a.multi_init);
    lib.Resolve("curl_multi_setopt", a.multi_setopt);
    lib.Resolve("curl_multi_add_handle", a.multi_add_handle);
    lib.Resolve("curl_multi_remove_handle", a.multi_remove_handle);
    lib.Resolve("curl_multi_perform", a.multi_perform);
    lib.Resolve("curl_multi_poll", a.multi_poll);
    lib.Resolve("curl_multi_info_read", a.multi_info_read);
    lib.Resolve("curl_multi_strerror", a.multi_strerror);
    lib.Resolve("curl_slist_append", a.slist_append);
    lib.Resolve("curl_slist_free_all", a.slist_free_all);
}

const LibraryTable<CurlLibrary>& Library() {
    return OpenOnce<CurlLibrary>("libcurl", {"libcurl.so.4"}, Resolve);
}

}  // namespace

const CurlLibrary* CurlLibrary::Get() {
    return Library().Usable();
}

const std::string& CurlLibrary::Error() {
    return Library().error;
}

}  // namespace engine
