#pragma once

// libcurl, opened on the first web request. It and the TLS and protocol libraries it
// pulls in take longer to load than the rest of the program together, so a game that
// makes no request at start-up does not pay for them then.

#include <curl/curl.h>

#include <string>

namespace engine {

struct CurlLibrary {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    void (*easy_cleanup)(CURL*);
    const char* (*easy_strerror)(CURLcode);
    char* (*easy_unescape)(CURL*, const char*, int, int*);
    void (*free)(void*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, struct curl_waitfd[], unsigned int, int, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    const char* (*multi_strerror)(CURLMcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);

    // The loaded library, or nullptr when it cannot be loaded (see Error()).
    static const CurlLibrary* Get();
    static const std::string& Error();
};

}  // namespace engine
