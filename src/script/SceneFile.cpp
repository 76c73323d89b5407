#include "script/SceneFile.h"

#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "script/HotReload.h"
#include "script/LuaMono.h"

namespace vell {

namespace {

using nlohmann::json;

struct Pending {
    const json* entry;
    engine::GameObject* obj;
};

bool GetBool(const json& j, const char* key, bool fallback = false) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string GetString(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

SceneFileResult BuildSceneFromText(const std::string& text) {
    SceneFileResult result;
    json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        result.error = "the scene file is not a JSON object with an \"objects\" array";
        return result;
    }
    std::map<std::string, engine::GameObject*> byName;
    std::vector<Pending> pending;
    for (const json& entry : doc["objects"]) {
        std::string name = entry.is_object() ? GetString(entry, "name") : std::string();
        if (name.empty()) {
            result.error = "a scene object without a \"name\"";
            return result;
        }
        if (byName.count(name)) {
            result.error = "two scene objects named \"" + name + "\"";
            return result;
        }
        // Created inactive so that no hook runs before the whole scene is wired.
        engine::GameObject* obj = engine::GameObject::Create(name);
        obj->SetActive(false);
        byName[name] = obj;
        pending.push_back({&entry, obj});
    }
    auto resolve = [&](const std::string& name) -> engine::GameObject* {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    };
    auto injections = [&](const json& entry, std::vector<Injection>& out) -> bool {
        auto it = entry.find("injections");
        if (it == entry.end()) return true;
        if (!it->is_object()) return false;
        for (auto& [key, value] : it->items()) {
            if (!value.is_string()) return false;
            out.push_back({key, resolve(value.get<std::string>())});  // unknown names stay empty
        }
        return true;
    };
    for (auto& p : pending) {
        std::string parent = GetString(*p.entry, "parent");
        if (!parent.empty()) {
            engine::GameObject* po = resolve(parent);
            if (!po) {
                result.error = "\"" + p.obj->name() + "\" names an unknown parent \"" + parent + "\"";
                return result;
            }
            p.obj->transform().SetParent(&po->transform());
        }
    }
    // TableMono first, so LuaMono rows can refer to them.
    for (auto& p : pending) {
        auto it = p.entry->find("TableMono");
        if (it == p.entry->end()) continue;
        auto* t = p.obj->AddComponent<TableMono>();
        t->tableName = GetString(*it, "tableName");
        if (!injections(*it, t->InjArray)) {
            result.error = "\"" + p.obj->name() + "\": TableMono injections must map names to object names";
            return result;
        }
    }
    // A script is looked up once, however many components run it: the lookup goes to the disk.
    std::map<std::string, std::optional<engine::TextAsset>, std::less<>> scripts;
    for (auto& p : pending) {
        auto it = p.entry->find("LuaMono");
        if (it == p.entry->end()) continue;
        auto* m = p.obj->AddComponent<LuaMono>();
        const json& s = *it;
        std::string script = GetString(s, "script");
        if (!script.empty()) {
            auto found = scripts.find(script);
            if (found == scripts.end()) found = scripts.emplace(script, engine::Resources::LoadText(script)).first;
            m->luaAsset = found->second;
            if (!m->luaAsset) {
                result.error = "\"" + p.obj->name() + "\": no text resource \"" + script + "\"";
                return result;
            }
            if (HotReload::Enabled()) HotReload::ComponentScriptRead(script, m->luaAsset->text);
        }
        m->sLaunchFuncName = GetString(s, "sLaunchFuncName");
        m->bAwake = GetBool(s, "bAwake");
        m->bStart = GetBool(s, "bStart");
        m->bDisable = GetBool(s, "bDisable");
        m->bUpdateState = GetBool(s, "bUpdateState");
        m->bFixedUpdateState = GetBool(s, "bFixedUpdateState");
        m->bLatedUpdateState = GetBool(s, "bLatedUpdateState");
        if (!injections(s, m->injectionArray)) {
            result.error = "\"" + p.obj->name() + "\": LuaMono injections must map names to object names";
            return result;
        }
        if (auto t = s.find("tables"); t != s.end() && t->is_array()) {
            for (const json& name : *t) {
                engine::GameObject* o = name.is_string() ? resolve(name.get<std::string>()) : nullptr;
                m->tableArray.push_back(o ? o->GetComponent<TableMono>() : nullptr);
            }
        }
    }
    for (auto& p : pending) p.obj->SetActive(GetBool(*p.entry, "active", true));
    result.objects = static_cast<int>(pending.size());
    return result;
}

SceneFileResult BuildSceneResource() {
    auto res = engine::Resources::LoadText("Scene");
    if (!res) return {};
    return BuildSceneFromText(res->text);
}

}  // namespace vell
