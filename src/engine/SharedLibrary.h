#pragma once

// A system library opened on first use with dlopen. Libraries that take milliseconds to load
// (libcurl, SDL, ICU, libsndfile, libvorbisfile, libzip) are opened this way, so that a run
// which never uses them does not pay for them at start-up. Each such library has a table of the functions the
// engine calls (see CurlLibrary), filled through Resolve by OpenOnce.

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

// A library's table of functions as first use left it: `api` may be called only when `ok`.
template <class Table>
struct LibraryTable {
    Table api{};
    bool ok = false;
    std::string error;  // why the library or one of its functions is missing

    const Table* Usable() const { return ok ? &api : nullptr; }
};

// Opens the library and fills its table on the first call (`fill(lib, api)` resolves the
// functions); later calls return the same table. Neither is ever destroyed, so objects that
// outlive static destruction (an encoding a script still holds at exit) can still call through
// them. One table per `Table` type: call it from one place for each.
template <class Table, class Fill>
const LibraryTable<Table>& OpenOnce(const char* what, const std::vector<std::string>& names, Fill fill) {
    static const LibraryTable<Table>* const table = [&] {
        static SharedLibrary lib(what, names);  // never closes the library, even at exit
        auto* t = new LibraryTable<Table>();
        fill(lib, t->api);
        t->ok = lib.Ok();
        t->error = lib.Error();
        return t;
    }();
    return *table;
}

}  // namespace engine
