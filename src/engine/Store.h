#pragma once

// The persistent key-value store: typed values under text keys, kept in one SQLite file,
// Application::persistentDataPath() + "/prefs.sqlite".
//
// The file is opened on first use (after Application::Configure) and read whole. Writes
// change memory only; Save() writes them in one transaction, and so does the end of the
// process. A value keeps its kind: reading an integer key as text gives the default.
// A store file that cannot be opened or fails its check is logged, renamed to
// "prefs.sqlite.corrupt-<time>" and replaced by an empty store.
// Safe from any thread (one lock), though the engine uses it from the main thread.

#include <string>
#include <string_view>

namespace engine {

class PlayerPrefs {
public:
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    // Writes pending changes; false (logged) when the file could not be written, in which
    // case the changes stay pending.
    static bool Save();

    // Saves and closes the file; the next use opens it again (tests, shutdown).
    static void Close();
    // Close() and open at once, reading the file back.
    static void Reopen();
    // The file in use, empty when none (not configured, or the store only lives in memory).
    static std::string FilePath();
};

}  // namespace engine
