#include "sdk/SdkHelper.h"

#include <stdexcept>

#include "engine/Log.h"
#include "engine/Text.h"
#include "script/LuaMgr.h"
#include "util/Json.h"

namespace vell {

namespace {

using TextOp = std::string (GameHelperBridge::*)(const std::string&);
using ActionOp = bool (GameHelperBridge::*)(const std::string&);

std::string ForwardText(const SdkHelper::TextAgent& agent, GameHelperBridge& bridge, TextOp op,
                        const std::string& json) {
    if (agent) {
        std::string answer = agent(json);
        if (!engine::IsBlank(answer)) return answer;
    }
    return (bridge.*op)(json);
}

void ForwardAction(const SdkHelper::ActionAgent& agent, GameHelperBridge& bridge, ActionOp op,
                   const std::string& json) {
    if (agent && agent(json)) return;
    (bridge.*op)(json);  // its "true" only says that the call was made
}

struct TextEntry {
    const char* name;
    void (SdkHelper::*fn)(const std::string&);
};
constexpr TextEntry kTextEntries[] = {
    {"receiveSdkInitCall", &SdkHelper::receiveSdkInitCall},
    {"receiveSdkAnyMessageCall", &SdkHelper::receiveSdkAnyMessageCall},
    {"receiveSdkLoginCall", &SdkHelper::receiveSdkLoginCall},
    {"receiveSdkSwitchAccountCall", &SdkHelper::receiveSdkSwitchAccountCall},
    {"receiveSdkLogoutCall", &SdkHelper::receiveSdkLogoutCall},
    {"receiveSdkExitCall", &SdkHelper::receiveSdkExitCall},
    {"receiveSdkPayCall", &SdkHelper::receiveSdkPayCall},
    {"RecivePaySuccess", &SdkHelper::RecivePaySuccess},
    {"RecivePayConsumeSuccess", &SdkHelper::RecivePayConsumeSuccess},
    {"RecivePayError", &SdkHelper::RecivePayError},
};

// Parses an initialisation text: the empty text reads as an empty object; the result must be
// an object or null.
json::Value ParseInitText(const std::string& text, const char* what) {
    json::Value v = text.empty() ? json::Value::object() : json::Parse(text);
    if (!v.is_object() && !v.is_null())
        throw json::JsonError(std::string("receiveSdkInitCall: ") + what + " is not a JSON object");
    return v;
}

}  // namespace

SdkHelper::SdkHelper() : bridge_(std::make_unique<GameHelperBridge>()) {}

std::string SdkHelper::readAssetFile(const std::string& json) { return bridge_->NSReadAssetFile(json); }
std::optional<std::vector<uint8_t>> SdkHelper::readAssetFileByByte(const std::string& json) {
    return bridge_->NSReadAssetFileByByte(json);
}

void SdkHelper::sdkInitPlatfrom(const std::string& json) {
    if (nativeInitAgent && nativeInitAgent(json)) return;
    bridge_->NSInit(json);
}
std::string SdkHelper::sdkMessage(const std::string& json) {
    return ForwardText(nativeMessageAgent, *bridge_, &GameHelperBridge::NSMessage, json);
}
std::string SdkHelper::requestSdkLogin(const std::string& json) {
    return ForwardText(nativeRequestLoginAgent, *bridge_, &GameHelperBridge::NSRequestSdkLogin, json);
}
void SdkHelper::sdkLogin(const std::string& json) {
    ForwardAction(nativeLoginAgent, *bridge_, &GameHelperBridge::NSLogin, json);
}
std::string SdkHelper::requestSdkSwitchAccount(const std::string& json) {
    return ForwardText(nativeRequestSwitchAccountAgent, *bridge_, &GameHelperBridge::NSRequestSdkSwitchAccount, json);
}
void SdkHelper::sdkSwitchAccount(const std::string& json) {
    ForwardAction(nativeSwitchAccountAgent, *bridge_, &GameHelperBridge::NSSwitchAccount, json);
}
std::string SdkHelper::requestSdkLogout(const std::string& json) {
    return ForwardText(nativeRequestLogoutAgent, *bridge_, &GameHelperBridge::NSRequestSdkLogout, json);
}
void SdkHelper::sdkLogout(const std::string& json) {
    ForwardAction(nativeLogoutAgent, *bridge_, &GameHelperBridge::NSLogout, json);
}
std::string SdkHelper::requestSdkExit(const std::string& json) {
    return ForwardText(nativeRequestExitAgent, *bridge_, &GameHelperBridge::NSRequestSdkExit, json);
}
void SdkHelper::sdkExit(const std::string& json) {
    ForwardAction(nativeExitAgent, *bridge_, &GameHelperBridge::NSExit, json);
}
std::string SdkHelper::requestSdkPay(const std::string& json) {
    return ForwardText(nativeRequestPayAgent, *bridge_, &GameHelperBridge::NSRequestSdkPay, json);
}
void SdkHelper::sdkPay(const std::string& json) { ForwardAction(nativePayAgent, *bridge_, &GameHelperBridge::NSPay, json); }
void SdkHelper::sdkPayFinish(const std::string& json) {
    ForwardAction(nativePayFinishAgent, *bridge_, &GameHelperBridge::NSPayFinish, json);
}

namespace {

// The launch unit's globals hold the component weakly: a call after it is gone is a script error.
SdkHelper& Live(const engine::Ref<SdkHelper>& self) {
    SdkHelper* p = self.Get();
    if (p == nullptr) throw std::runtime_error("the launcher component is gone");
    return *p;
}

LuaUnit::Func TextGlobal(engine::Ref<SdkHelper> self, std::string (SdkHelper::*op)(const std::string&)) {
    return [self, op](const std::string& json) { return (Live(self).*op)(json); };
}

LuaUnit::Action ActionGlobal(engine::Ref<SdkHelper> self, void (SdkHelper::*op)(const std::string&)) {
    return [self, op](const std::string& json) { (Live(self).*op)(json); };
}

}  // namespace

void SdkHelper::bindWithSdk() {
    LuaMgr& lua = LuaMgr::Inst();
    const engine::Ref<SdkHelper> self(this);
    lua.SetDelegate("readAssetFile", TextGlobal(self, &SdkHelper::readAssetFile));
    lua.SetDelegate("readAssetFileByByte",
                    LuaUnit::ByteFunc([self](const std::string& json) { return Live(self).readAssetFileByByte(json); }));
    lua.SetDelegate("InitPlatfrom", ActionGlobal(self, &SdkHelper::sdkInitPlatfrom));
    lua.SetDelegate("sdkMessage", TextGlobal(self, &SdkHelper::sdkMessage));
    lua.SetDelegate("requestSdkLogin", TextGlobal(self, &SdkHelper::requestSdkLogin));
    lua.SetDelegate("sdkLogin", ActionGlobal(self, &SdkHelper::sdkLogin));
    lua.SetDelegate("requestSdkSwitchAccount", TextGlobal(self, &SdkHelper::requestSdkSwitchAccount));
    lua.SetDelegate("sdkSwitchAccount", ActionGlobal(self, &SdkHelper::sdkSwitchAccount));
    lua.SetDelegate("requestSdkLogout", TextGlobal(self, &SdkHelper::requestSdkLogout));
    lua.SetDelegate("sdkLogout", ActionGlobal(self, &SdkHelper::sdkLogout));
    lua.SetDelegate("requestSdkExit", TextGlobal(self, &SdkHelper::requestSdkExit));
    lua.SetDelegate("sdkExit", ActionGlobal(self, &SdkHelper::sdkExit));
    lua.SetDelegate("requestSdkPay", TextGlobal(self, &SdkHelper::requestSdkPay));
    lua.SetDelegate("sdkPay", ActionGlobal(self, &SdkHelper::sdkPay));
    lua.SetDelegate("sdkPayFinish", ActionGlobal(self, &SdkHelper::sdkPayFinish));
    lua.SetDelegate("receiveSdkAnyMessageCall", ActionGlobal(self, &SdkHelper::receiveSdkAnyMessageCall));
    lua.SetDelegate("receiveSdkLoginCall", ActionGlobal(self, &SdkHelper::receiveSdkLoginCall));
    lua.SetDelegate("receiveSdkSwitchAccountCall", ActionGlobal(self, &SdkHelper::receiveSdkSwitchAccountCall));
    lua.SetDelegate("receiveSdkLogoutCall", ActionGlobal(self, &SdkHelper::receiveSdkLogoutCall));
    lua.SetDelegate("receiveSdkExitCall", ActionGlobal(self, &SdkHelper::receiveSdkExitCall));
    lua.SetDelegate("receiveSdkPayCall", ActionGlobal(self, &SdkHelper::receiveSdkPayCall));
    lua.SetDelegate("receiveSdkInitCall", ActionGlobal(self, &SdkHelper::receiveSdkInitCall));
}

void SdkHelper::nativeInit() {
    LuaMgr& lua = LuaMgr::Inst();
    const engine::Ref<SdkHelper> self(this);
    lua.SetVariable("IsExamine", int32_t{0});
    channel_ = 22;
    lua.SetVariable("Channel", channel_);
    lua.SetDelegate("requestPlayAd", ActionGlobal(self, &SdkHelper::requestPlayAd));
    lua.SetDelegate("requestCheckText", ActionGlobal(self, &SdkHelper::requestCheckText));
    lua.SetDelegate("requestCheckText2", ActionGlobal(self, &SdkHelper::requestCheckText2));
    lua.SetDelegate("sdkCheckPay", ActionGlobal(self, &SdkHelper::sdkCheckPay));
    lua.SetDelegate("excFunction", TextGlobal(self, &SdkHelper::excFunction));
}

void SdkHelper::CallScript(const char* callback, const std::string& text) {
    if (!LuaMgr::Exists()) return;
    if (LuaUnit* unit = LuaMgr::Inst().Unit()) unit->ExcLuaAction(callback, text);
}

void SdkHelper::receiveSdkInitCall(const std::string& json) {
    LuaMgr& lua = LuaMgr::Inst();
    lua.SetVariable("IsInit", int32_t{1});
    engine::Log::Info("receiveSdkInitCall  json:" + json);
    const json::Value root = ParseInitText(json, "the result");
    if (!root.is_null()) {
        // "data" is a text holding JSON; an object in its place is not that text.
        if (auto it = root.find("data"); it != root.end() && !it->is_string() && !it->is_null())
            throw json::JsonError("receiveSdkInitCall: \"data\" is not a text holding JSON");
        const json::Value data = ParseInitText(json::ReadText(root, "data"), "\"data\"");
        if (!data.is_null()) {
            // Both are read before either is set, so a bad one leaves both as they were.
            const int32_t appBundleVersion = json::ReadInt32(data, "appBundleVersion");
            const int32_t kivChannelId = json::ReadInt32(data, "kivChannelId");
            engine::Log::Info("receiveSdkInitCall  appBundleVersion:" + std::to_string(appBundleVersion));
            lua.SetVariable("appBundleVersion", appBundleVersion);
            engine::Log::Info("receiveSdkInitCall  kivChannelId:" + std::to_string(kivChannelId));
            lua.SetVariable("kivChannelId", kivChannelId);
        }
    }
    CallScript(LuaReceiveSdkInitCall, json);
}

void SdkHelper::receiveSdkAnyMessageCall(const std::string& json) { CallScript(LuaReceiveSdkAnyMessageCall, json); }
void SdkHelper::receiveSdkLoginCall(const std::string& json) { CallScript(LuaReceiveSdkLoginCall, json); }
void SdkHelper::receiveSdkSwitchAccountCall(const std::string& json) {
    CallScript(LuaReceiveSdkSwitchAccountCall, json);
}
void SdkHelper::receiveSdkLogoutCall(const std::string& json) { CallScript(LuaReceiveSdkLogoutCall, json); }
void SdkHelper::receiveSdkExitCall(const std::string& json) { CallScript(LuaReceiveSdkExitCall, json); }
void SdkHelper::receiveSdkPayCall(const std::string& json) { CallScript(LuaReceiveSdkPayCall, json); }

std::string SdkHelper::ExcFunction(const std::string& json) {
    if (bridge_) bridge_->NSExcFunction(json);
    return {};
}

std::string SdkHelper::excFunction(const std::string& json) { return ExcFunction(json); }

bool SdkHelper::IsTextEntryPoint(std::string_view name) {
    for (const TextEntry& e : kTextEntries)
        if (name == e.name) return true;
    return false;
}

bool SdkHelper::ReceiveText(std::string_view entryPoint, const std::string& text) {
    for (const TextEntry& e : kTextEntries) {
        if (entryPoint == e.name) {
            (this->*e.fn)(text);
            return true;
        }
    }
    return false;
}

}  // namespace vell
