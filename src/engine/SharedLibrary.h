#pragma once

// A system library opened on first use with dlopen. Libraries that take milliseconds to load
// (libcurl, SDL, ICU, libsndfile, libzip) are opened this way, so that a run which never uses
// them does not pay for them at start-up. Each such library has a table of the functions the
// engine calls (see CurlLibrary), filled through Resolve.

#include <string>
#include <vector>

namespace engine {

class SharedLibrary {
public:
    // Opens the first of `names` that loads (sonames, e.g. "libcurl.so.4"); `what` names the
    // library in error texts ("libcurl").
    SharedLibrary(std::string what, const std::vector<std::string>& names);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // The library stays loaded for the life of the process: tables point into it.

    bool Loaded() const { return handle_ != nullptr; }

    // Sets `fn` to the symbol `name`; on failure leaves it null and records the first missing name.
    template <typename Fn>
    bool Resolve(const char* name, Fn& fn) {
        fn = reinterpret_cast<Fn>(Symbol(name));
        return fn != nullptr;
    }

    // True when the library loaded and every Resolve succeeded.
    bool Ok() const { return handle_ != nullptr && error_.empty(); }
    // Why the library or a symbol is missing ("cannot load libcurl: ...", "libcurl lacks curl_easy_init").
    const std::string& Error() const { return error_; }

private:
    void* Symbol(const char* name);

    std::string what_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace engine
