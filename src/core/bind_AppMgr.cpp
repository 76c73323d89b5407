// Script rows of Vell.AppMgr and Vell.Const.
#include "core/AppMgr.h"
#include "core/Bindings.h"
#include "core/Const.h"
#include "script/Binding.h"

namespace vell::bind {

void BindAppMgr(Registry& reg) {
    auto cls = reg.Class<AppMgr>("Vell.AppMgr");
    cls.StaticProperty("Inst", [] { return NotNull{&AppMgr::Inst()}; });
    cls.StaticProperty("WorkingModel", [] { return static_cast<uint8_t>(AppMgr::WorkingModel()); });
    cls.StaticProperty("Platform", [] { return AppMgr::Platform(); });
    cls.StaticProperty("PluginUnit", [] { return AppMgr::PluginUnit(); });
    cls.StaticProperty("StreamingAssetsPath", [] { return AppMgr::StreamingAssetsPath(); });
    cls.StaticProperty("PersistentDataPath", [] { return AppMgr::PersistentDataPath(); });
    cls.StaticProperty("MainAbName", [] { return AppMgr::MainAbName(); });

    cls.Property("ByteKey", [](AppMgr& m) { return &m.ByteKey(); });
    cls.Property("AccountURL", [](const AppMgr& m) { return m.AccountURL(); });
    cls.Property("HotURL", [](const AppMgr& m) { return m.HotURL(); });
    cls.Property("BundleCode", [](const AppMgr& m) { return m.BundleCode(); });
    cls.Property("PackName", [](const AppMgr& m) { return m.PackName(); });
    cls.Property("SrcVersion", [](const AppMgr& m) { return m.SrcVersion(); });
    cls.Property("ResVersion", [](const AppMgr& m) { return m.ResVersion(); });

    cls.Method("ReloadDefinition", [](AppMgr& m) { m.ReloadDefinition(); });
    cls.Method("ContainsDefinitionKey", {"key"}, [](const AppMgr& m, std::string key) { return m.ContainsDefinitionKey(key); });
    cls.Method("GetAppBoolDefinition", {"skey"}, [](const AppMgr& m, std::string k) { return m.GetAppBoolDefinition(k); });
    cls.Method("GetAppIntDefinition", {"skey"}, [](const AppMgr& m, std::string k) { return m.GetAppIntDefinition(k); });
    cls.Method("GetAppFloatDefinition", {"skey"}, [](const AppMgr& m, std::string k) { return m.GetAppFloatDefinition(k); });
    cls.Method("GetAppStringDefinition", {"skey"},
               [](const AppMgr& m, std::string k) { return m.GetAppStringDefinition(k); });
    cls.Method("LuaPath", {"filePath"}, [](const AppMgr& m, std::string file) {
        std::string path;
        bool found = m.LuaPath(file, path);
        return std::tuple{found, path};
    });
    cls.Method("ResPath", {"filePath"}, [](const AppMgr& m, std::string file) {
        std::string path;
        bool found = m.ResPath(file, path);
        return std::tuple{found, path};
    });
    cls.Method("ResAssetPath", {"filePath"}, [](const AppMgr& m, std::string file) {
        std::string path;
        bool found = m.ResAssetPath(file, path);
        return std::tuple{found, path};
    });

    cls.Constant("GameABEncryptKey", std::string(AppMgr::GameABEncryptKey));
    cls.Constant("GameConfigWordHead", std::string(AppMgr::GameConfigWordHead));
    cls.Constant("GameConfigWordKey", std::string(AppMgr::GameConfigWordKey));
    cls.Constant("GameSimpleWordKey", std::string(AppMgr::GameSimpleWordKey));
    cls.Constant("GameByteKey", std::string(AppMgr::GameByteKey));
    cls.Constant("GameByteLockKey", std::string(AppMgr::GameByteLockKey));
    cls.Constant("Revision", std::string(AppMgr::Revision));
    cls.Constant("SrcRevision", std::string(AppMgr::SrcRevision));
    cls.Constant("SrcVersionsStreaming", std::string(AppMgr::SrcVersionsStreaming));
    cls.Constant("ResRevision", std::string(AppMgr::ResRevision));
    cls.Constant("ResVersionsStreaming", std::string(AppMgr::ResVersionsStreaming));

    auto cst = reg.Class<Const>("Vell.Const");
    cst.Constant("AppPackageName", std::string(Const::AppPackageName));
    cst.Constant("SDKMasterFileName", std::string(Const::SDKMasterFileName));
}

}  // namespace vell::bind
