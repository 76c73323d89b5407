#include "engine/Store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <variant>
#include <vector>

#include "engine/Folders.h"
#include "engine/Log.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// The index of each alternative is the kind stored beside the value.
using Value = std::variant<int, float, std::string>;

struct StoreState {
    std::mutex mutex;  // guards everything below
    sqlite3* db = nullptr;
    bool opened = false;  // an open was attempted for `path`
    std::string path;
    std::map<std::string, Value, std::less<>> values;
    std::set<std::string, std::less<>> dirty;  // keys set or deleted since the last save
    bool clearAll = false;                     // DeleteAll since the last save
    bool exitHook = false;
};

StoreState& State() {
    static StoreState* state = new StoreState();  // outlives static destruction: saved from atexit
    return *state;
}

// Holds the lock; log lines gathered meanwhile are written once it is released, so a log
// listener may use the store.
class Locked {
public:
    Locked() : state_(State()), lock_(state_.mutex) {}
    ~Locked() {
        lock_.unlock();
        for (auto& e : errors_) Log::Error(std::move(e));
    }
    StoreState* operator->() { return &state_; }
    StoreState& operator*() { return state_; }
    void Error(std::string text) { errors_.push_back(std::move(text)); }

private:
    StoreState& state_;
    std::unique_lock<std::mutex> lock_;
    std::vector<std::string> errors_;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    int rc() const { return rc_; }
    sqlite3_stmt* get() { return stmt_; }
    void BindText(int i, std::string_view s) {
        sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    int Step() { return rc_ = sqlite3_step(stmt_); }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

std::string ColumnText(sqlite3_stmt* stmt, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, col))) : std::string();
}

struct OpenFailure {
    int code = SQLITE_OK;
    std::string why;
};

bool Exec(sqlite3* db, const char* sql, OpenFailure& fail) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        fail = {rc, msg ? msg : sqlite3_errstr(rc)};
        sqlite3_free(msg);
        return false;
    }
    return true;
}

// Opens and checks the file and reads every value; null with the reason on failure.
sqlite3* OpenFile(const std::string& path, std::map<std::string, Value, std::less<>>& values,
                  OpenFailure& fail) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto failWith = [&](int code, std::string why) -> sqlite3* {
        fail = {code, std::move(why)};
        sqlite3_close_v2(db);  // the _v2 form waits for statements still alive
        values.clear();
        return nullptr;
    };
    if (rc != SQLITE_OK) return failWith(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(db, 2000);

    {
        Statement check(db, "PRAGMA quick_check");
        if (!check.ok()) return failWith(check.rc(), sqlite3_errmsg(db));
        std::string verdict;
        while (check.Step() == SQLITE_ROW) {
            if (verdict.empty()) verdict = ColumnText(check.get(), 0);
        }
        if (check.rc() != SQLITE_DONE) return failWith(check.rc(), sqlite3_errmsg(db));
        if (verdict != "ok") return failWith(SQLITE_CORRUPT, "integrity check: " + verdict);
    }
    if (!Exec(
            db,
            "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value) "
            "WITHOUT ROWID",
            fail)) {
        return failWith(fail.code, fail.why);
    }

    Statement read(db, "SELECT key, kind, value FROM prefs");
    if (!read.ok()) return failWith(read.rc(), sqlite3_errmsg(db));
    while (read.Step() == SQLITE_ROW) {
        sqlite3_stmt* s = read.get();
        std::string key = ColumnText(s, 0);
        switch (sqlite3_column_int(s, 1)) {
            case 0:
                values[std::move(key)] = sqlite3_column_int(s, 2);
                break;
            case 1:
                values[std::move(key)] = static_cast<float>(sqlite3_column_double(s, 2));
                break;
            case 2:
                values[std::move(key)] = ColumnText(s, 2);
                break;
            default:
                break;  // a kind this build does not know: leave the row alone
        }
    }
    if (read.rc() != SQLITE_DONE) return failWith(read.rc(), sqlite3_errmsg(db));
    return db;
}

std::string AsideName(const std::string& path) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string base = path + ".corrupt-" + stamp;
    std::string name = base;
    std::error_code ec;
    for (int n = 2; fs::exists(name, ec); ++n) name = base + "-" + std::to_string(n);
    return name;
}

// Renames the file (and any journal beside it, which would otherwise be replayed into
// the new store) out of the way.
bool MoveAside(const std::string& path, std::string& aside, std::string& why) {
    aside = AsideName(path);
    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec && fs::exists(path)) {
        why = ec.message();
        return false;
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        if (fs::exists(path + suffix, ec)) fs::rename(path + suffix, aside + suffix, ec);
    }
    return true;
}

void CloseLocked(Locked& s);

void OpenLocked(Locked& s) {
    std::string target = Application::Configured() ? Application::persistentDataPath() + "/prefs.sqlite" : "";
    if (s->opened && s->path == target) return;
    if (s->opened) CloseLocked(s);  // the data folder moved: save to the old file first
    s->opened = true;
    s->path = target;
    if (target.empty()) {
        s.Error("PlayerPrefs used before the application folders were configured; values will not be kept");
        return;
    }
    if (!s->exitHook) {
        s->exitHook = true;
        std::atexit([] { PlayerPrefs::Close(); });
    }

    OpenFailure fail;
    s->db = OpenFile(target, s->values, fail);
    if (s->db) return;
    // Only a file SQLite calls damaged is moved aside; any other failure (busy, no access, a
    // full disk, a folder in the way) says nothing about the file, so it is left alone.
    const int primary = fail.code & 0xFF;
    if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) {
        s.Error("cannot open the store " + target + ": " + fail.why + "; values will not be kept");
        return;
    }
    std::string aside, why;
    if (!MoveAside(target, aside, why)) {
        s.Error("cannot use the store " + target + " (" + fail.why + ") nor move it aside (" + why +
                "); values will not be kept");
        return;
    }
    s.Error("cannot use the store " + target + " (" + fail.why + "); moved it to " + aside +
            " and started an empty store");
    s->db = OpenFile(target, s->values, fail);
    if (!s->db) s.Error("cannot create the store " + target + ": " + fail.why + "; values will not be kept");
}

bool SaveLocked(Locked& s) {
    if (!s->clearAll && s->dirty.empty()) return true;
    if (!s->db) return false;
    sqlite3* db = s->db;
    OpenFailure fail;
    bool ok = Exec(db, "BEGIN IMMEDIATE", fail);
    if (ok && s->clearAll) ok = Exec(db, "DELETE FROM prefs", fail);
    if (ok) {
        Statement put(db, "INSERT OR REPLACE INTO prefs (key, kind, value) VALUES (?1, ?2, ?3)");
        Statement del(db, "DELETE FROM prefs WHERE key = ?1");
        ok = put.ok() && del.ok();
        for (auto it = s->dirty.begin(); ok && it != s->dirty.end(); ++it) {
            auto found = s->values.find(*it);
            Statement& st = found == s->values.end() ? del : put;
            st.Reset();
            st.BindText(1, *it);
            if (found != s->values.end()) {
                const Value& v = found->second;
                sqlite3_bind_int(st.get(), 2, static_cast<int>(v.index()));
                if (auto* i = std::get_if<int>(&v)) sqlite3_bind_int(st.get(), 3, *i);
                if (auto* f = std::get_if<float>(&v)) sqlite3_bind_double(st.get(), 3, *f);
                if (auto* t = std::get_if<std::string>(&v)) st.BindText(3, *t);
            }
            ok = st.Step() == SQLITE_DONE;
        }
        if (!ok) fail = {sqlite3_errcode(db), sqlite3_errmsg(db)};
    }
    if (ok) ok = Exec(db, "COMMIT", fail);
    if (!ok) {
        OpenFailure ignored;
        Exec(db, "ROLLBACK", ignored);
        s.Error("cannot save the store " + s->path + ": " + fail.why);
        return false;
    }
    s->dirty.clear();
    s->clearAll = false;
    return true;
}

void CloseLocked(Locked& s) {
    if (s->opened) SaveLocked(s);
    if (s->db) sqlite3_close_v2(s->db);
    s->db = nullptr;
    s->opened = false;
    s->path.clear();
    s->values.clear();
    s->dirty.clear();
    s->clearAll = false;
}

template <typename T>
void Set(std::string_view key, T value) {
    Locked s;
    OpenLocked(s);
    auto it = s->values.find(key);
    if (it == s->values.end()) it = s->values.emplace(std::string(key), Value{}).first;
    it->second = std::move(value);
    s->dirty.emplace(key);
}

template <typename T, typename D>
T Get(std::string_view key, D defaultValue) {
    Locked s;
    OpenLocked(s);
    auto it = s->values.find(key);
    if (it == s->values.end()) return T(defaultValue);
    if (auto* v = std::get_if<T>(&it->second)) return *v;
    return T(defaultValue);
}

}  // namespace

void PlayerPrefs::SetInt(std::string_view key, int value) {
    Set(key, value);
}
int PlayerPrefs::GetInt(std::string_view key, int defaultValue) {
    return Get<int>(key, defaultValue);
}
void PlayerPrefs::SetFloat(std::string_view key, float value) {
    Set(key, value);
}
float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
    return Get<float>(key, defaultValue);
}
void PlayerPrefs::SetString(std::string_view key, std::string_view value) {
    Set(key, std::string(value));
}
std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
    return Get<std::string>(key, defaultValue);
}

bool PlayerPrefs::HasKey(std::string_view key) {
    Locked s;
    OpenLocked(s);
    return s->values.find(key) != s->values.end();
}

void PlayerPrefs::DeleteKey(std::string_view key) {
    Locked s;
    OpenLocked(s);
    auto it = s->values.find(key);
    if (it == s->values.end()) return;
    s->values.erase(it);
    s->dirty.emplace(key);
}

void PlayerPrefs::DeleteAll() {
    Locked s;
    OpenLocked(s);
    s->values.clear();
    s->dirty.clear();
    s->clearAll = true;
}

bool PlayerPrefs::Save() {
    Locked s;
    OpenLocked(s);
    return SaveLocked(s);
}

void PlayerPrefs::Close() {
    Locked s;
    CloseLocked(s);
}

void PlayerPrefs::Reopen() {
    Locked s;
    CloseLocked(s);
    OpenLocked(s);
}

std::string PlayerPrefs::FilePath() {
    Locked s;
    OpenLocked(s);
    return s->db ? s->path : std::string();
}

}  // namespace engine
