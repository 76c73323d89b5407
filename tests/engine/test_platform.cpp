// Application folders, resources, the persistent store and device information.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/Device.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Store.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    // A null value means the variable is to be absent while the object lives, which is how a test
    // asks for "unset". The name is kept as a bare pointer, so it must outlive the object; string
    // literals do.
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string before the change, because the pointer from getenv
        // may stop being valid once setenv or unsetenv has run.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // An empty optional means the variable did not exist before, so it is removed again rather
    // than set to an empty string. Objects for the same name may nest as long as the inner one
    // ends first, as in the HOME fallback test, whose XDG variables sit inside the fixture's own.
    ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Creates missing parents, so a name such as "Lang/en.txt" can be written straight into an empty
// folder. The temporary stream closes at the end of the statement, so the bytes are in the file on
// return. Binary mode leaves "\r\n" and NUL bytes as given.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Returns the whole file byte for byte, NULs included. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives each test a temporary folder of its own and points the engine's process-wide folders and
// store into it. Because Application and PlayerPrefs are static, they are closed and reset both
// before and after a test; otherwise one test's folders or values would show up in the next.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerPrefs::Close();
        Application::Reset();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vell-platform-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = fs::path(tmpl);
        // The default data and cache folders now fall inside the temporary root instead of the
        // user's home. Neither folder is created here, so tests can check that Configure creates
        // them, or that it leaves them alone.
        dataHome = std::make_unique<EnvVar>("XDG_DATA_HOME", (root / "xdg-data").c_str());
        cacheHome = std::make_unique<EnvVar>("XDG_CACHE_HOME", (root / "xdg-cache").c_str());
        app = root / "app";
        // Configure refuses an application folder without Resources, so the fixture has to supply
        // one before any test configures.
        fs::create_directories(app / "Resources");
        fs::create_directories(app / "StreamingAssets");
        Log::SetMainThread();
        // Keeps just the error texts, so a test can assert that nothing went wrong or that exactly
        // one error was reported. The callback captures the fixture, so it must be unsubscribed
        // before the fixture is destroyed.
        logId = Log::Subscribe([this](const std::string& text, const std::string&, LogType type) {
            if (type == LogType::Error) errors.push_back(text);
        });
    }

    void TearDown() override {
        Log::Unsubscribe(logId);
        // The store is closed while its folder still exists, since closing writes pending values.
        // Removing the root first would pull the file out from under it. The environment variables
        // come back later, when the fixture's members are destroyed.
        PlayerPrefs::Close();
        Application::Reset();
        fs::remove_all(root);
    }

    // Without a data folder the default under XDG_DATA_HOME is used, and the cache folder is left
    // to its default in both cases. The assertion returns from this helper alone, so a failed
    // Configure marks the test as failed but does not stop it.
    void Configure(std::optional<fs::path> dataDir = std::nullopt) {
        auto r = Application::Configure({app, "com.vell.test", dataDir, std::nullopt});
        ASSERT_TRUE(r.ok()) << r.error;
    }

    // Starts over as a new run would: the store is closed and the folders set up again.
    void Restart(std::optional<fs::path> dataDir = std::nullopt) {
        PlayerPrefs::Close();
        Application::Reset();
        Configure(dataDir);
    }

    // The path depends on the current data folder, so it is meaningful after Configure and changes
    // when a test configures another folder.
    fs::path StoreFile() const { return fs::path(Application::persistentDataPath()) / "prefs.sqlite"; }

    // Rows in the file itself, bypassing the store's memory.
    int RowsOnDisk() {
        // Uses a connection of its own, so the count reflects what has really reached the file.
        // The result stays -1 when the table cannot be read, which keeps "no table" apart from 0,
        // "table without rows".
        sqlite3* db = nullptr;
        // Read-only mode without the create flag means that looking at the store cannot bring the
        // file into being.
        EXPECT_EQ(sqlite3_open_v2(StoreFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        int rows = -1;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM prefs", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            rows = sqlite3_column_int(st, 0);
        // The statement has to be finalized before the close, because SQLite will not close a
        // connection that still has open statements. Finalizing a null statement does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    fs::path root, app;
    // Held through pointers because their values depend on the temporary root, which is not known
    // until SetUp runs.
    std::unique_ptr<EnvVar> dataHome, cacheHome;
    int logId = 0;
    std::vector<std::string> errors;
};

// ---- Application folders -------------------------------------------------------------

TEST_F(PlatformTest, FoldersDefaultUnderXdgHomesAndAreCreated) {
    // A path with "." and ".." and a trailing slash comes back clean.
    auto r = Application::Configure({root / "app" / "." / ".." / "app" / "", "com.vell.test", {}, {}});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(Application::identifier(), "com.vell.test");
    EXPECT_EQ(Application::dataPath(), app.string());
    EXPECT_EQ(Application::resourcesPath(), (app / "Resources").string());
    EXPECT_EQ(Application::streamingAssetsPath(), (app / "StreamingAssets").string());
    EXPECT_EQ(Application::persistentDataPath(), (root / "xdg-data/vell/com.vell.test").string());
    EXPECT_EQ(Application::temporaryCachePath(), (root / "xdg-cache/vell/com.vell.test").string());
    // SetUp did not make these two folders, so their presence shows that Configure did.
    EXPECT_TRUE(fs::is_directory(Application::persistentDataPath()));
    EXPECT_TRUE(fs::is_directory(Application::temporaryCachePath()));
}

TEST_F(PlatformTest, FoldersFallBackToHomeWhenXdgIsUnsetOrRelative) {
    EnvVar home("HOME", (root / "home").c_str());
    // The cast gives both list elements the type const char*; a bare nullptr next to a literal
    // would leave the element type undeducible. The second value checks that a relative XDG path
    // counts as unset instead of being resolved against the working directory.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/dir"}) {
        SCOPED_TRACE(xdg ? xdg : "unset");
        EnvVar data("XDG_DATA_HOME", xdg);
        EnvVar cache("XDG_CACHE_HOME", xdg);
        // Clears the folders of the previous round, so the second round cannot pass on the first
        // one's result.
        Application::Reset();
        auto r = Application::Configure({app, "com.vell.test", {}, {}});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(Application::persistentDataPath(),
                  (root / "home/.local/share/vell/com.vell.test").string());
        EXPECT_EQ(Application::temporaryCachePath(), (root / "home/.cache/vell/com.vell.test").string());
    }
}

TEST_F(PlatformTest, FoldersNamedByTheCallerWinAndGetTheirParents) {
    // The working directory is moved so that the relative "app" and "mine/data/" resolve inside
    // the root. It is put back right after Configure and ahead of the first assertion, so a
    // failure cannot leave later tests in a folder that is about to be deleted. The checks that
    // follow then show the paths were made absolute during the call.
    fs::path cwd = fs::current_path();
    fs::current_path(root);
    auto r = Application::Configure({"app", "com.vell.test", fs::path("mine/data/"), root / "mine/cache"});
    fs::current_path(cwd);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(Application::dataPath(), app.string());
    EXPECT_EQ(Application::persistentDataPath(), (root / "mine/data").string());
    EXPECT_EQ(Application::temporaryCachePath(), (root / "mine/cache").string());
    EXPECT_TRUE(fs::is_directory(root / "mine/data"));
    EXPECT_TRUE(fs::is_directory(root / "mine/cache"));
    // With both folders named by the caller, the XDG default must not be created as a side effect.
    EXPECT_FALSE(fs::exists(root / "xdg-data"));
}

TEST_F(PlatformTest, ConfigureFailuresNameThePathAndChangeNothing) {
    // Starting from a working configuration makes "change nothing" testable: after each refused
    // call the data path must still be this one.
    Configure();
    const std::string before = Application::persistentDataPath();
    fs::create_directories(root / "bare");
    // A plain file serves twice, as an application folder that is no folder and as the parent of a
    // folder to be created. Creating a folder beneath a file fails whatever rights the user
    // running the tests has.
    WriteFile(root / "file", "x");
    struct Case {
        AppConfig config;
        std::string error;
    } cases[] = {
        {{root / "missing", "com.vell.test", {}, {}},
         "application folder not found: " + (root / "missing").string()},
        {{root / "file", "com.vell.test", {}, {}},
         "application folder not found: " + (root / "file").string()},
        {{root / "bare", "com.vell.test", {}, {}}, "no Resources folder in " + (root / "bare").string()},
        {{app, "com.vell.test", root / "file/data", {}},
         "cannot create folder: " + (root / "file/data").string()},
        {{app, "com.vell.test", {}, root / "file/cache"},
         "cannot create folder: " + (root / "file/cache").string()},
        {{app, "../escape", {}, {}}, "invalid application identifier: \"../escape\""},
        {{app, "", {}, {}}, "invalid application identifier: \"\""},
    };
    for (const auto& c : cases) {
        auto r = Application::Configure(c.config);
        EXPECT_FALSE(r.ok());
        // Compares just the start of the message, so further detail after the path, such as the
        // system's reason, does not break the test.
        EXPECT_EQ(r.error.substr(0, c.error.size()), c.error) << r.error;
        EXPECT_EQ(Application::persistentDataPath(), before);
    }
    // Joined unchecked, "../escape" would turn xdg-data/vell/../escape into xdg-data/escape. The
    // identifier must be refused before any folder is made there.
    EXPECT_FALSE(fs::exists(root / "xdg-data/escape"));
}

// ---- Resources ----------------------------------------------------------------------

TEST_F(PlatformTest, LoadTextPrefersExactNameThenTxtThenBytesThenTheOnlyOther) {
    struct Case {
        std::vector<std::string> files;  // each file holds its own name
        std::string name;
        std::optional<std::string> loaded;
    } cases[] = {
        {{"Definition", "Definition.txt"}, "Definition", "Definition"},
        {{"Definition.txt", "Definition.bytes", "Definition.json"}, "Definition", "Definition.txt"},
        {{"Definition.bytes", "Definition.json"}, "Definition", "Definition.bytes"},
        {{"Definition.json"}, "Definition", "Definition.json"},
        {{"Definition.json", "Definition.xml"}, "Definition", std::nullopt},  // which one is unclear
        {{"Definition/inner", "Definition.txt"}, "Definition", "Definition.txt"},
        {{"Definition.txt"}, "Definition.txt", "Definition.txt"},
        {{"DefinitionX.txt", "Definition.txt.bak", "Other"}, "Definition", std::nullopt},
        {{"Lang/en.txt"}, "Lang/en", "Lang/en.txt"},
        {{}, "Nothing", std::nullopt},
    };
    Configure();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " among " + std::to_string(c.files.size()) + " files");
        // Each case gets an empty Resources folder, since a file left from an earlier case could
        // win the lookup or make it ambiguous.
        fs::remove_all(app / "Resources");
        fs::create_directories(app / "Resources");
        // For "Definition/inner" this creates a folder called Definition. A folder with the exact
        // name must not count as a match, so the lookup is expected to go on to Definition.txt.
        for (const auto& f : c.files) WriteFile(app / "Resources" / f, f);
        auto text = Resources::LoadText(c.name);
        ASSERT_EQ(text.has_value(), c.loaded.has_value());
        if (text) {
            EXPECT_EQ(text->text, *c.loaded);
            // The name comes from the request and not from the file found: "Lang/en" gives "en"
            // although en.txt was loaded, while a request for "Definition.txt" keeps its
            // extension.
            EXPECT_EQ(text->name, fs::path(c.name).filename().string());
        }
    }
}

TEST_F(PlatformTest, LoadTextKeepsBytesButDropsALeadingBom) {
    Configure();
    WriteFile(app / "Resources/Bom.txt", "\xEF\xBB\xBFsHotUrl=http://x\r\n");
    // The explicit length 3 keeps the NUL, which would otherwise end the string at once. The BOM
    // bytes after the "a" are not at the start, so they must survive, as must the byte 0xff, which
    // is not valid UTF-8.
    WriteFile(app / "Resources/Inner.txt", "a\xEF\xBB\xBF" + std::string("\0b\xff", 3));
    WriteFile(app / "Resources/Empty.txt", "");
    EXPECT_EQ(Resources::LoadText("Bom")->text, "sHotUrl=http://x\r\n");
    EXPECT_EQ(Resources::LoadText("Inner")->text, "a\xEF\xBB\xBF" + std::string("\0b\xff", 3));
    auto empty = Resources::LoadText("Empty");
    // An empty file is found and holds empty text; it must not be confused with a missing one, for
    // which the optional is empty.
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
}

TEST_F(PlatformTest, UnsafeResourceNamesAreRefused) {
    Configure();
    // This file really exists one level above Resources, so "../secret" plus ".txt" would reach it
    // if the name were followed. The refusals below therefore cannot be explained by a missing
    // file.
    WriteFile(app / "secret.txt", "outside");
    WriteFile(app / "Resources/in/x.txt", "inside");
    WriteFile(app / "Resources/..x.txt", "dots in a name are fine");
    const std::string outside = (app / "secret.txt").string();
    // The length 9 covers "in/x", the NUL and ".txt". Passed on as a C string the name would
    // shrink to "in/x", which does load, so the NUL has to be noticed first. The backslash name
    // and the empty name are refused as well.
    for (const std::string& name :
         {std::string("../secret"), std::string("in/../../secret"), std::string(".."), outside,
          std::string("in\\x"), std::string("in/x\0.txt", 9), std::string()}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Resources::LoadText(name));
        EXPECT_FALSE(Resources::FindFile(name, {".txt"}));
    }
    EXPECT_EQ(Resources::LoadText("in/x")->text, "inside");
    // What is refused is ".." as a whole path component, so a file name that merely begins with
    // two dots still loads.
    EXPECT_EQ(Resources::LoadText("..x")->text, "dots in a name are fine");
}

TEST_F(PlatformTest, FindFileLooksForTheGivenExtensionsInOrder) {
    Configure();
    for (const char* f : {"Click.ogg", "Click.txt", "Both.mp3", "Both.wav", "Sound/Boom.mp3", "Note.txt"})
        WriteFile(app / "Resources" / f, "x");
    const fs::path res = app / "Resources";
    EXPECT_EQ(Resources::FindFile("Click", Resources::kAudioExtensions), res / "Click.ogg");
    // Both.wav and Both.mp3 exist, and the order of the extension list decides between them, not
    // the order in which they were written.
    EXPECT_EQ(Resources::FindFile("Both", Resources::kAudioExtensions), res / "Both.wav");
    // A name that already ends in a listed extension is taken as it stands, so the mp3 is found
    // although the wav would win for plain "Both".
    EXPECT_EQ(Resources::FindFile("Both.mp3", Resources::kAudioExtensions), res / "Both.mp3");
    EXPECT_EQ(Resources::FindFile("Sound/Boom", Resources::kAudioExtensions), res / "Sound/Boom.mp3");
    EXPECT_FALSE(Resources::FindFile("Note", Resources::kAudioExtensions));
    // The file exists under exactly this name, but its extension is not in the list, so an exact
    // match alone is not enough.
    EXPECT_FALSE(Resources::FindFile("Note.txt", Resources::kAudioExtensions));
}

// ---- Persistent store ---------------------------------------------------------------

TEST_F(PlatformTest, StoreKeepsTypedValues) {
    Configure();
    PlayerPrefs::SetInt("i", -42);
    PlayerPrefs::SetFloat("f", 2.5f);
    PlayerPrefs::SetString("s", "text");
    EXPECT_EQ(PlayerPrefs::GetInt("i"), -42);
    EXPECT_EQ(PlayerPrefs::GetFloat("f"), 2.5f);
    EXPECT_EQ(PlayerPrefs::GetString("s"), "text");
    EXPECT_TRUE(PlayerPrefs::HasKey("i"));
    EXPECT_FALSE(PlayerPrefs::HasKey("none"));
    EXPECT_EQ(PlayerPrefs::GetInt("none", 9), 9);
    EXPECT_EQ(PlayerPrefs::GetString("none", "d"), "d");

    // A value answers only to its own kind.
    EXPECT_EQ(PlayerPrefs::GetInt("s", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetInt("f", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetFloat("i", 1.5f), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetString("i", "d"), "d");
    // Setting a key replaces its kind along with its value; a key never answers to both its old
    // and its new kind.
    PlayerPrefs::SetString("i", "now text");
    EXPECT_EQ(PlayerPrefs::GetInt("i", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetString("i"), "now text");

    PlayerPrefs::DeleteKey("i");
    EXPECT_FALSE(PlayerPrefs::HasKey("i"));
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("f"));
    EXPECT_FALSE(PlayerPrefs::HasKey("s"));
    // Reading with the wrong kind or a missing key falls back to the default without logging an
    // error.
    EXPECT_TRUE(errors.empty());
}

TEST_F(PlatformTest, StoreWritesOnSaveAndSurvivesARestart) {
    Configure();
    // Built with its length, so the NUL in the middle is part of the value and a store that
    // handled it as a C string would return "a".
    const std::string withNul("a\0b", 3);
    PlayerPrefs::SetInt("min", INT_MIN);
    PlayerPrefs::SetInt("max", INT_MAX);
    // -0.1 has no exact binary form, so the exact comparison after the restart fails if saving
    // rounds the number through short text.
    PlayerPrefs::SetFloat("f", -0.1f);
    PlayerPrefs::SetString("utf8", "语言 ✓");
    PlayerPrefs::SetString("empty", "");
    PlayerPrefs::SetString("nul", withNul);
    PlayerPrefs::SetInt("gone", 1);
    // Zero and not -1: the file and its table already exist at this point, but none of the seven
    // values is in it.
    EXPECT_EQ(RowsOnDisk(), 0);  // nothing written before Save
    ASSERT_TRUE(PlayerPrefs::Save());
    EXPECT_EQ(RowsOnDisk(), 7);
    // This deletion and the overwrite below come after Save, so they are still pending when
    // Restart closes the store. Both kinds of change must reach the file.
    PlayerPrefs::DeleteKey("gone");
    PlayerPrefs::SetInt("max", INT_MAX - 1);

    Restart();  // closing saves what is pending
    EXPECT_EQ(PlayerPrefs::FilePath(), StoreFile().string());
    EXPECT_EQ(PlayerPrefs::GetInt("min"), INT_MIN);
    EXPECT_EQ(PlayerPrefs::GetInt("max"), INT_MAX - 1);
    EXPECT_EQ(PlayerPrefs::GetFloat("f"), -0.1f);
    EXPECT_EQ(PlayerPrefs::GetString("utf8"), "语言 ✓");
    EXPECT_TRUE(PlayerPrefs::HasKey("empty"));
    // A stored empty string is a value, so the default "d" must not take its place.
    EXPECT_EQ(PlayerPrefs::GetString("empty", "d"), "");
    EXPECT_EQ(PlayerPrefs::GetString("nul"), withNul);
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));

    // DeleteAll followed by a set keeps only the new key.
    PlayerPrefs::DeleteAll();
    PlayerPrefs::SetString("after", "x");
    // No Save comes first, so the reopened store can know "after" only if the pending changes were
    // written. The six rows from before must be gone, which leaves the single row counted below.
    PlayerPrefs::Reopen();
    EXPECT_EQ(PlayerPrefs::GetString("after"), "x");
    EXPECT_FALSE(PlayerPrefs::HasKey("min"));
    EXPECT_EQ(RowsOnDisk(), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PlatformTest, StoreFollowsTheDataFolder) {
    Configure(root / "one");
    PlayerPrefs::SetInt("k", 1);
    // Configured elsewhere: the first store is saved and the new one starts empty.
    Application::Reset();
    // Neither Save nor Close was called for the first store. The value 1 read back further down
    // shows that moving to another folder wrote it out.
    Configure(root / "two");
    EXPECT_FALSE(PlayerPrefs::HasKey("k"));
    PlayerPrefs::SetInt("k", 2);
    Restart(root / "one");
    EXPECT_EQ(PlayerPrefs::GetInt("k"), 1);
    Restart(root / "two");
    EXPECT_EQ(PlayerPrefs::GetInt("k"), 2);
}

TEST_F(PlatformTest, StoreKeysAndValuesAreDataNotSql) {
    Configure();
    const std::vector<std::string> keys = {
        "it's", "\"quoted\"", "x'); DROP TABLE prefs; --",    "k' OR '1'='1", "%",
        "_",    "?1",         "LanguageManager.GameLanguage",
    };
    // The values carry quotes too, so both the key and the value have to reach SQLite as bound
    // data. Text pasted into a statement would break it or change its meaning.
    for (const auto& k : keys) PlayerPrefs::SetString(k, k + " = '" + k + "'");
    Restart();
    // Eight keys must give eight rows. Had the DROP TABLE text been executed, the count would fail
    // and return -1.
    EXPECT_EQ(RowsOnDisk(), static_cast<int>(keys.size()));
    for (const auto& k : keys) EXPECT_EQ(PlayerPrefs::GetString(k), k + " = '" + k + "'") << k;
    EXPECT_FALSE(PlayerPrefs::HasKey("k"));
    // Pasted into a DELETE, this key would make the condition true for every row, and "%" treated
    // as a pattern would match every key. Exactly two rows may go, leaving six.
    PlayerPrefs::DeleteKey("k' OR '1'='1");
    PlayerPrefs::DeleteKey("%");
    Restart();
    EXPECT_EQ(RowsOnDisk(), static_cast<int>(keys.size()) - 2);
    EXPECT_TRUE(PlayerPrefs::HasKey("_"));
}

TEST_F(PlatformTest, DamagedStoreFileIsMovedAsideAndReplaced) {
    // Real stores that keep the SQLite header: one with its schema page overwritten, one
    // with a page of the table overwritten.
    std::string damagedSchema, damagedPage;
    {
        Configure(root / "source");
        // 200 values of 100 bytes make at least 20,000 bytes, enough to spread the table over
        // several 4096-byte pages, so that a page in the middle can be damaged.
        for (int i = 0; i < 200; ++i)
            PlayerPrefs::SetString("key" + std::to_string(i), std::string(100, 'v'));
        // Closing writes the values, so the copy read next is a complete store.
        PlayerPrefs::Close();
        damagedSchema = damagedPage = ReadFile(StoreFile());
        ASSERT_GT(damagedPage.size(), 3 * 4096u);
        // Starts at byte 100 because the SQLite file header takes the first 100 bytes. The file
        // still looks like a database, and the damage shows when the schema is read.
        for (size_t i = 100; i < 4096; ++i) damagedSchema[i] = static_cast<char>(i * 7);
        // Overwrites the third page, bytes 8192 to 12287. The header and first page stay intact,
        // so a check that stopped there would miss this damage.
        for (size_t i = 2 * 4096; i < 3 * 4096; ++i) damagedPage[i] = static_cast<char>(i * 7);
    }
    std::string noise(4096, '\0');
    // Fixed arithmetic instead of random bytes makes each run see the same noise. Its first byte
    // is 17, so it does not begin like an SQLite file.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 131 + 17);
    for (const std::string& garbage : {noise, std::string("hello"), damagedSchema, damagedPage}) {
        SCOPED_TRACE(garbage.size());
        // Configuring first makes StoreFile point into "data". The store is then closed again, so
        // the folder can be emptied and the damaged file put in place before the next access opens
        // it. Emptying it also removes the file moved aside in the previous round.
        Restart(root / "data");
        PlayerPrefs::Close();
        fs::remove_all(root / "data");
        fs::create_directories(root / "data");
        WriteFile(StoreFile(), garbage);
        errors.clear();

        // This read is what opens the damaged file. The default is expected even where intact rows
        // may remain, because the store is replaced as a whole and not salvaged.
        EXPECT_EQ(PlayerPrefs::GetInt("key1", 5), 5);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(StoreFile().string()), std::string::npos) << errors[0];
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(root / "data"))
            if (e.path().filename().string().starts_with("prefs.sqlite.corrupt-")) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        // The file moved aside must be the damaged one byte for byte, so nothing may be repaired
        // or written in it before the move.
        EXPECT_EQ(ReadFile(aside[0]), garbage);

        // The fresh store works and keeps what it is given.
        PlayerPrefs::SetInt("key1", 6);
        Restart(root / "data");
        EXPECT_EQ(PlayerPrefs::GetInt("key1"), 6);
        // Still the one error from the first opening: the replacement opens cleanly on the next
        // run.
        EXPECT_EQ(errors.size(), 1u);
    }
}

// A store that cannot be opened for a reason other than damage runs in memory and leaves
// whatever is at the path alone.
TEST_F(PlatformTest, StoreThatCannotOpenRunsInMemoryAndMovesNothing) {
    Configure(root / "data");
    fs::create_directories(StoreFile() / "inside");  // a folder where the file should be
    errors.clear();
    // The failed opening happens here and is reported once. The read below works from memory and
    // must not add a second error.
    PlayerPrefs::SetInt("key", 7);
    EXPECT_EQ(PlayerPrefs::GetInt("key"), 7);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("values will not be kept"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find("moved"), std::string::npos) << errors[0];
    PlayerPrefs::Close();
    EXPECT_TRUE(fs::is_directory(StoreFile() / "inside"));
    for (const auto& e : fs::directory_iterator(root / "data"))
        EXPECT_FALSE(e.path().filename().string().starts_with("prefs.sqlite.corrupt-")) << e.path();
}

TEST_F(PlatformTest, StoreIsSavedWhenTheProcessEnds) {
    // The store is deliberately not touched before the fork. An SQLite connection must not be
    // carried into a child process, and a parent that had already loaded its values would not see
    // what the child writes.
    Configure();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        PlayerPrefs::SetString("atexit", "kept");
        // std::exit runs exit handlers and static destructors, which _exit would skip, and the
        // child calls neither Save nor Close. It does not unwind the stack, so the child never
        // reaches TearDown and the folder stays for the parent.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The first access in the parent, made after the child has ended, so the value can have come
    // only through the file.
    EXPECT_EQ(PlayerPrefs::GetString("atexit"), "kept");
}

// ---- Device information ----------------------------------------------------------------

bool IsLowerHex32(const std::string& s) {
    // Upper-case digits and dashes fail as well, so a UUID in its usual dashed form is not
    // accepted.
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(PlatformTest, DeviceIdentifierIsRandomHexKeptAcrossRuns) {
    Configure();
    const std::string id = SystemInfo::deviceUniqueIdentifier();
    EXPECT_TRUE(IsLowerHex32(id)) << id;
    EXPECT_EQ(SystemInfo::deviceUniqueIdentifier(), id);
    Restart();
    EXPECT_EQ(SystemInfo::deviceUniqueIdentifier(), id);
    // The identifier lives in the ordinary store under this key, which is why it lasts across
    // restarts and why another data folder yields another one.
    EXPECT_EQ(PlayerPrefs::GetString(SystemInfo::kDeviceIdKey), id);

    // Another data folder is another installation; a damaged value is replaced.
    Restart(root / "other");
    const std::string other = SystemInfo::deviceUniqueIdentifier();
    EXPECT_NE(other, id);
    PlayerPrefs::SetString(SystemInfo::kDeviceIdKey, "not an id");
    const std::string fresh = SystemInfo::deviceUniqueIdentifier();
    EXPECT_TRUE(IsLowerHex32(fresh)) << fresh;
    // The replacement must itself have been stored; otherwise each run after the damage would
    // produce a new identifier.
    Restart(root / "other");
    EXPECT_EQ(SystemInfo::deviceUniqueIdentifier(), fresh);
}

TEST_F(PlatformTest, DeviceFacts) {
    char host[256] = {};
    // One byte is held back so that the zeroed last byte ends the string even if the host name is
    // cut short.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(SystemInfo::deviceName(), host);
    EXPECT_GT(SystemInfo::processorCount(), 0);
    EXPECT_GT(SystemInfo::systemMemorySize(), 0);
    EXPECT_FALSE(SystemInfo::processorType().empty());
    EXPECT_FALSE(SystemInfo::deviceModel().empty());
    // "Linux 6.1.0", perhaps followed by a blank and more.
    const std::string os = SystemInfo::operatingSystem();
    // "Linux " takes six characters, so the version starts at index 6. For "Linux 6.1.0 x" the
    // next blank is at 11, and 11 - 6 = 5 characters give "6.1.0". Without a second blank the
    // version runs to the end.
    const size_t end = os.find(' ', 6);
    const std::string version = os.substr(6, end == std::string::npos ? std::string::npos : end - 6);
    // The cast is needed because isdigit is undefined for negative char values. The last condition
    // requires text after the second blank, so a trailing blank fails.
    EXPECT_TRUE(os.starts_with("Linux ") && !version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) &&
                version.find_first_not_of("0123456789.") == std::string::npos &&
                (end == std::string::npos || end + 1 < os.size()))
        << os;
    EXPECT_EQ(SystemInfo::deviceType(), 3);
    EXPECT_EQ(SystemInfo::platform(), "Linux");
    EXPECT_EQ(SystemInfo::graphicsDeviceName(), "Null Device");
    EXPECT_EQ(SystemInfo::graphicsDeviceType(), 4);
    EXPECT_EQ(SystemInfo::graphicsDeviceVersion(), "Null");
    EXPECT_EQ(SystemInfo::graphicsMemorySize(), 0);
}

}  // namespace
