#include "core/AppMgr.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/DefinitionText.h"
#include "engine/BundleFile.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "engine/Texture.h"
#include "engine/audio/AudioClip.h"
#include "script/LuaMgr.h"
#include "sdk/GameHelperBridge.h"
#include "util/FileIO.h"

namespace vell {

namespace {

struct ClassState {
    std::unique_ptr<AppMgr> instance;
    bool initialising = false;
    LauncModel m_WorkingModel = LauncModel::Developer;
    std::string CachePlatform;
    std::string CachePluginUnit;
    std::string persistentDataPathLua;
    std::string persistentDataPathRes;
    std::string streamingAssetsPathRes;
};

ClassState& Class() {
    static ClassState s;
    return s;
}

// Script files as the launch code reads them: the writable copy when the update pipeline
// listed the file, else the packaged copy through the plug-in; decrypted with the byte key
// while the definition "bloadluaDecrypt" holds.
std::optional<std::vector<uint8_t>> ReadScriptFile(const std::string& filePath) {
    AppMgr& app = AppMgr::Inst();
    std::string path;
    std::vector<uint8_t> bytes;
    if (app.LuaPath(filePath, path)) {
        auto text = ReadWholeFile(path);
        if (!text) return std::nullopt;
        bytes.assign(text->begin(), text->end());
    } else {
        PluginValue v = GameHelperBridge::AndroidCall("NSReadAssetFileByByte", {path});
        auto* b = std::get_if<std::vector<uint8_t>>(&v);
        if (!b) return std::nullopt;
        bytes = std::move(*b);
    }
    // An empty file decrypts to nothing: an empty module in both modes.
    if (app.GetAppBoolDefinition("bloadluaDecrypt")) Ferrox::Interpreter::Decrypt(bytes, app.ByteKey());
    return bytes;
}

// Added to the compile error of a script file: under decryption, a plain file turns into bytes
// that look like nothing the compiler knows.
std::string ScriptCompileHint() {
    if (!AppMgr::Inst().GetAppBoolDefinition("bloadluaDecrypt")) return {};
    return "bloadluaDecrypt is on: the file may need encrypting with `vell pack-lua`, or the definition "
           "bloadluaDecrypt:false";
}

// What bundles and images from downloaded content may unpack to, all of them together.
void ApplyMemoryBudgets(const AppMgr& app) {
    auto setting = [&app](const char* key, uint64_t fallback, uint64_t unit) {
        if (!app.ContainsDefinitionKey(key)) return fallback;
        const int32_t value = app.GetAppIntDefinition(key);
        if (value > 0) return static_cast<uint64_t>(value) * unit;
        engine::Log::Warning(fmt::format("definition \"{}\" must be above 0; the default {} holds", key,
                                         fallback / unit));
        return fallback;
    };
    engine::BundleMemory().SetLimit(setting("iBundleBudgetMiB", engine::kDefaultBundleMemory, uint64_t{1} << 20));
    engine::Texture2D::PixelBudget().SetLimit(
        setting("iTextureBudgetMpx", engine::Texture2D::kDefaultPixelBudget, 1'000'000));
    engine::AudioClip::SampleBudget().SetLimit(
        setting("iAudioBudgetMiB", engine::AudioClip::kDefaultSampleBudget, uint64_t{1} << 20));
}

// Where ReadScriptFile looks for a file: the writable copy once the update pipeline listed it,
// else the packaged one.
std::string ScriptFilePlace(const std::string& filePath) {
    std::string path;
    if (AppMgr::Inst().LuaPath(filePath, path)) return path;
    return engine::Application::streamingAssetsPath() + "/" + path;
}

std::string ToLowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

AppMgr& AppMgr::Inst() {
    ClassState& cls = Class();
    if (!cls.instance) {
        // 1. The instance: definitions, launch settings, the default script loader. A failure
        //    (the plug-in's packaged read) leaves no half-made manager: the next use tries again.
        cls.instance.reset(new AppMgr());
        try {
            cls.instance->ReloadDefinition();
            cls.instance->InitGame();
            LuaMgr::SetScriptReader(ReadScriptFile, ScriptCompileHint, ScriptFilePlace);
            LuaMgr::Inst().DefalutLoader();
        } catch (...) {
            cls.instance.reset();
            throw;
        }
        // 2. Class state.
        cls.m_WorkingModel = LauncModel::Developer;
        cls.CachePlatform.clear();
        cls.CachePluginUnit.clear();
        cls.persistentDataPathLua = engine::Application::persistentDataPath() + "/Lua/";
        cls.persistentDataPathRes = engine::Application::persistentDataPath() + "/Res/";
        cls.streamingAssetsPathRes = engine::Application::streamingAssetsPath() + "/Res/";
    }
    return *cls.instance;
}

void AppMgr::ResetForTests() {
    Class().instance.reset();
    Class() = ClassState();
}

LauncModel AppMgr::WorkingModel() {
    Inst();
    return Class().m_WorkingModel;
}

void AppMgr::SetWorkingModel(LauncModel model) {
    Inst();
    Class().m_WorkingModel = model;
}

const std::string& AppMgr::Platform() {
    Inst();
    if (engine::IsBlank(Class().CachePlatform)) Class().CachePlatform = "_ANDROID";
    return Class().CachePlatform;
}

const std::string& AppMgr::PluginUnit() {
    Inst();
    if (engine::IsBlank(Class().CachePluginUnit)) Class().CachePluginUnit = "_CSJAD";
    return Class().CachePluginUnit;
}

std::string AppMgr::StreamingAssetsPath() { return engine::Application::streamingAssetsPath() + "/"; }
std::string AppMgr::PersistentDataPath() { return engine::Application::persistentDataPath() + "/"; }
std::string AppMgr::AssetBundleDir() {
    Inst();
    return Class().streamingAssetsPathRes;
}

void AppMgr::ReloadDefinition() {
    // 1. Custom source: the text resource.
    appDefinitionDic.clear();
    SetAppBoolDefinition("bloadluaDecrypt", true, true);
    SetAppBoolDefinition("bVerifyDownloads", true, true);
    if (auto res = engine::Resources::LoadText("Definition"); res && !res->text.empty())
        ReadDefinitionText(res->text, "the text resource Definition");
    // 2. Packaged source, through the plug-in; a failing call propagates.
    std::string packaged = GameHelperBridge::AndroidCallText("NSReadAssetFile", {"Definition"});
    if (!packaged.empty()) ReadDefinitionText(packaged, "the packaged Definition");
    // 3. Writable source; a missing file is ignored, an unusable one (a pipe, a device, too
    // large) skipped with a line: it must neither stall the start nor fill the memory.
    const std::string writable = engine::Application::persistentDataPath() + "/Definition";
    std::string why;
    if (auto text = ReadWholeFile(writable, kMaxDefinitionBytes, &why))
        ReadDefinitionText(*text, "the writable Definition");
    else if (!why.empty())
        engine::Log::Warning("Definition: skipped " + writable + ": " + why);
}

void AppMgr::ReadDefinitionText(std::string_view text, std::string_view source) {
    std::vector<std::string> skipped;
    auto unended = [&](std::string_view key) {
        if (engine::IsBlank(key) || std::find(skipped.begin(), skipped.end(), key) != skipped.end()) return;
        skipped.emplace_back(key);
    };
    ReadDefinitionEntries(text, [this](std::string_view k, std::string_view v) {
        std::string key(k), value(v);
        switch (key.front()) {
            case 'b': SetAppBoolDefinition(key, value, true); break;
            case 'i': {
                int n;
                if (ParseDefinitionInt(value, n)) SetAppIntDefinition(key, n, true);
                break;
            }
            case 'f': {
                float f;
                if (ParseDefinitionFloat(value, f)) SetAppFloatDefinition(key, f, true);
                break;
            }
            case 's': SetAppStringDefinition(key, value, true); break;
            default: break;
        }
    }, unended);
    if (skipped.empty()) return;
    std::string keys;
    for (const std::string& key : skipped) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
    engine::Log::Warning(fmt::format("{} {} in {} {} skipped: {} not end in CR LF; save the file with CR LF line ends",
                                     skipped.size() == 1 ? "definition" : "definitions", keys, source,
                                     skipped.size() == 1 ? "is" : "are",
                                     skipped.size() == 1 ? "its line does" : "their lines do"));
}

void AppMgr::InitGame() {
    accountURL_ = GetAppStringDefinition("sAccountUrl").value_or("");
    hotURL_ = GetAppStringDefinition("sHotUrl").value_or("");
    packName_ = GetAppStringDefinition("sPackName").value_or("");
    bundleCode_ = GetAppIntDefinition("iBundleVersion");
    ApplyMemoryBudgets(*this);
}

ADefinition* AppMgr::Find(const std::string& key) {
    auto it = appDefinitionDic.find(key);
    return it == appDefinitionDic.end() ? nullptr : &it->second;
}

const ADefinition* AppMgr::Find(const std::string& key) const {
    auto it = appDefinitionDic.find(key);
    return it == appDefinitionDic.end() ? nullptr : &it->second;
}

bool AppMgr::ContainsDefinitionKey(const std::string& key) const { return Find(key) != nullptr; }

namespace {
template <typename Write>
bool SetSlot(std::unordered_map<std::string, ADefinition>& dic, const std::string& key, bool addNew, Write write) {
    auto it = dic.find(key);
    if (it != dic.end()) {
        write(it->second);
        return true;
    }
    if (!addNew) return false;
    write(dic[key]);
    return true;
}
}  // namespace

bool AppMgr::SetAppBoolDefinition(const std::string& key, bool value, bool addNew) {
    return SetSlot(appDefinitionDic, key, addNew, [&](ADefinition& d) { d.bValue = value; });
}
bool AppMgr::SetAppBoolDefinition(const std::string& key, int value, bool addNew) {
    return SetAppBoolDefinition(key, value == 1, addNew);
}
bool AppMgr::SetAppBoolDefinition(const std::string& key, const std::string& value, bool addNew) {
    return SetAppBoolDefinition(key, ToLowerAscii(value) == "true", addNew);
}
bool AppMgr::SetAppIntDefinition(const std::string& key, int32_t value, bool addNew) {
    return SetSlot(appDefinitionDic, key, addNew, [&](ADefinition& d) { d.iValue = value; });
}
bool AppMgr::SetAppFloatDefinition(const std::string& key, float value, bool addNew) {
    return SetSlot(appDefinitionDic, key, addNew, [&](ADefinition& d) { d.fValue = value; });
}
bool AppMgr::SetAppStringDefinition(const std::string& key, const std::string& value, bool addNew) {
    return SetSlot(appDefinitionDic, key, addNew, [&](ADefinition& d) { d.sValue = value; });
}

bool AppMgr::GetAppBoolDefinition(const std::string& skey) const {
    const ADefinition* d = Find(skey);
    return d ? d->bValue : false;
}
int32_t AppMgr::GetAppIntDefinition(const std::string& skey) const {
    const ADefinition* d = Find(skey);
    return d ? d->iValue : 0;
}
float AppMgr::GetAppFloatDefinition(const std::string& skey) const {
    const ADefinition* d = Find(skey);
    return d ? d->fValue : 0;
}
std::optional<std::string> AppMgr::GetAppStringDefinition(const std::string& skey) const {
    const ADefinition* d = Find(skey);
    return d ? d->sValue : std::optional<std::string>(std::string());
}

const Ferrox::Interpreter::InterKey& AppMgr::ScriptByteKey() {
    static const Ferrox::Interpreter::InterKey key = *Ferrox::Interpreter::GenerateKey(GameByteKey, GameByteLockKey, true);
    return key;
}

const Ferrox::Interpreter::InterKey& AppMgr::ByteKey() {
    if (!m_bytekey) m_bytekey = ScriptByteKey();
    return *m_bytekey;
}

namespace {
bool Listed(const std::vector<std::string>& lst, const std::string& name) {
    return std::find(lst.begin(), lst.end(), name) != lst.end();
}
}  // namespace

bool AppMgr::LuaPath(const std::string& filePath, std::string& path) const {
    if (Listed(outSideSrcLst, filePath)) {
        path = Class().persistentDataPathLua + filePath;
        return true;
    }
    path = "Lua/" + filePath;
    return false;
}

bool AppMgr::ResPath(const std::string& filePath, std::string& path) const {
    if (Listed(outSideResLst, filePath)) {
        path = Class().persistentDataPathRes + filePath;
        return true;
    }
    path = Class().streamingAssetsPathRes + filePath;
    return false;
}

bool AppMgr::ResAssetPath(const std::string& filePath, std::string& path) const {
    if (Listed(outSideResLst, filePath)) {
        path = Class().persistentDataPathRes + filePath;
        return true;
    }
    path = "Res/" + filePath;
    return false;
}

}  // namespace vell
