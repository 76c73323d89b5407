#pragma once

// The application manager: the game's definitions (typed settings from three sources),
// the packaged and downloaded locations of scripts and resources, the content revisions
// in use, the script key and the build constants that scripts read.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "crypto/Interpreter.h"
#include "vell/BuildSettings.h"

namespace vell {

enum class LauncModel : uint8_t { Developer = 0, Release = 1 };

// One definition record: a slot per type, each written only by its own setter.
struct ADefinition {
    bool bValue = false;
    int32_t iValue = 0;
    float fValue = 0;
    std::optional<std::string> sValue;
};

class AppMgr {
public:
    // Key constants are build settings (secrets: never log them).
    static constexpr const char* GameABEncryptKey = build::GameABEncryptKey;
    static constexpr const char* GameConfigWordHead = build::GameConfigWordHead;
    static constexpr const char* GameConfigWordKey = build::GameConfigWordKey;
    static constexpr const char* GameSimpleWordKey = build::GameSimpleWordKey;
    static constexpr const char* GameByteKey = build::GameByteKey;
    static constexpr const char* GameByteLockKey = build::GameByteLockKey;
    static constexpr const char* Revision = "revision";
    static constexpr const char* SrcRevision = "src_revision";
    static constexpr const char* SrcVersionsStreaming = "src_versions_streaming";
    static constexpr const char* ResRevision = "res_revision";
    static constexpr const char* ResVersionsStreaming = "res_versions_streaming";

    // The one manager; the first use of the class creates it.
    static AppMgr& Inst();

    static LauncModel WorkingModel();
    static void SetWorkingModel(LauncModel model);
    static const std::string& Platform();
    static const std::string& PluginUnit();
    static std::string StreamingAssetsPath();
    static std::string PersistentDataPath();
    static std::string AssetBundleDir();
    static std::string MainAbName() { return "Android"; }

    void ReloadDefinition();
    bool ContainsDefinitionKey(const std::string& key) const;

    bool SetAppBoolDefinition(const std::string& key, bool value, bool addNew);
    bool SetAppBoolDefinition(const std::string& key, int value, bool addNew);
    bool SetAppBoolDefinition(const std::string& key, const std::string& value, bool addNew);
    bool SetAppIntDefinition(const std::string& key, int32_t value, bool addNew);
    bool SetAppFloatDefinition(const std::string& key, float value, bool addNew);
    bool SetAppStringDefinition(const std::string& key, const std::string& value, bool addNew);

    bool GetAppBoolDefinition(const std::string& skey) const;
    int32_t GetAppIntDefinition(const std::string& skey) const;
    float GetAppFloatDefinition(const std::string& skey) const;
    // The empty text for an unknown key; none for a known key whose text slot was never written.
    std::optional<std::string> GetAppStringDefinition(const std::string& skey) const;

    // Definition files past this size are not read.
    static constexpr size_t kMaxDefinitionBytes = 1u << 20;

    // Reads a definition text into the map (the lines that parse; the rest is skipped). A
    // leading byte-order mark is dropped; the first line skipped for want of its CR LF is
    // named in a warning that names `source` too.
    void ReadDefinitionText(std::string_view text, std::string_view source);

    const Ferrox::Interpreter::InterKey& ByteKey();
    // The key this build's scripts are encrypted with (from GameByteKey and GameByteLockKey).
    static const Ferrox::Interpreter::InterKey& ScriptByteKey();

    // True when the file's current copy lies in the writable data folder; `path` is always set.
    bool LuaPath(const std::string& filePath, std::string& path) const;
    bool ResPath(const std::string& filePath, std::string& path) const;
    bool ResAssetPath(const std::string& filePath, std::string& path) const;

    const std::string& AccountURL() const { return accountURL_; }
    const std::string& HotURL() const { return hotURL_; }
    int32_t BundleCode() const { return bundleCode_; }
    const std::string& PackName() const { return packName_; }
    const std::optional<std::string>& SrcVersion() const { return srcVersion_; }
    const std::optional<std::string>& ResVersion() const { return resVersion_; }

    // Written by the update pipeline only.
    void SetSrcVersion(std::string v) { srcVersion_ = std::move(v); }
    void SetResVersion(std::string v) { resVersion_ = std::move(v); }
    std::vector<std::string> outSideSrcLst;
    std::vector<std::string> outSideResLst;

    // Drops the manager and the class state so the next use starts over (tests).
    static void ResetForTests();

private:
    AppMgr() = default;
    void InitGame();
    ADefinition* Find(const std::string& key);
    const ADefinition* Find(const std::string& key) const;

    std::optional<Ferrox::Interpreter::InterKey> m_bytekey;
    std::unordered_map<std::string, ADefinition> appDefinitionDic;
    std::string accountURL_;
    std::string hotURL_;
    int32_t bundleCode_ = 0;
    std::string packName_;
    std::optional<std::string> srcVersion_;
    std::optional<std::string> resVersion_;
};

}  // namespace vell
