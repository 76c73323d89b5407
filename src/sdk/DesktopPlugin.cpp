#include "sdk/DesktopPlugin.h"

#include <algorithm>

#include "engine/Folders.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Routine.h"
#include "engine/Session.h"
#include "sdk/DesktopSdk.h"
#include "sdk/SdkHelper.h"
#include "util/FileIO.h"

namespace vell {

namespace {

// Payloads may carry signatures and tokens: only their size is ever logged.
std::string Sized(const std::string& what, size_t bytes) { return what + " (" + std::to_string(bytes) + " bytes)"; }

void DeliverNow(SdkHelper& helper, const SdkDelivery& d) {
    try {
        if (d.entryPoint == SdkHelper::kCodeEntryPoint) {
            engine::Log::Info("DesktopPlugin: delivering " + d.entryPoint + "(" + std::to_string(d.code) + ")");
            helper.ReciveAdCode(d.code);
            return;
        }
        const std::string text = d.text.is_string() ? d.text.get<std::string>() : json::Write(d.text);
        engine::Log::Info(Sized("DesktopPlugin: delivering " + d.entryPoint, text.size()));
        helper.ReceiveText(d.entryPoint, text);
    } catch (const std::exception& e) {
        // As the device's message would: the failure is the entry point's, not the plug-in's.
        engine::Log::Exception(e, "in the SDK delivery to " + d.entryPoint);
    }
}

engine::Routine Deliveries(SdkHelper* helper, std::vector<SdkDelivery> deliveries, bool quit) {
    int waited = 0;
    for (const SdkDelivery& d : deliveries) {
        for (; waited < d.frames; ++waited) co_await engine::NextFrame{};
        DeliverNow(*helper, d);
    }
    if (quit) {
        if (waited == 0) co_await engine::NextFrame{};
        engine::Log::Info("DesktopPlugin: the SDK ends the run");
        engine::Loop::Get().Quit();
    }
}

// The answer as a session keeps it (a replay takes the recording's instead of the answers file's).
std::string EncodeAnswer(const SdkAnswer& a) {
    json::Value out{{"return", a.returnText}, {"quit", a.quit}, {"line", a.line}, {"deliver", json::Value::array()}};
    for (const SdkDelivery& d : a.deliveries)
        out["deliver"].push_back({{"to", d.entryPoint}, {"text", d.text}, {"code", d.code}, {"frames", d.frames}});
    return json::Write(out);
}

SdkAnswer DecodeAnswer(std::string_view text) {
    SdkAnswer a;
    try {
        const json::Value v = json::Parse(text);
        a.returnText = v.at("return").get<std::string>();
        a.quit = v.at("quit").get<bool>();
        a.line = v.at("line").get<int>();
        for (const json::Value& d : v.at("deliver")) {
            SdkDelivery delivery;
            delivery.entryPoint = d.at("to").get<std::string>();
            delivery.text = d.at("text");
            delivery.code = d.at("code").get<int32_t>();
            delivery.frames = d.at("frames").get<int>();
            a.deliveries.push_back(std::move(delivery));
        }
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("DesktopPlugin: a recorded answer does not read: ") + e.what());
    }
    return a;
}

SdkAnswer AnswerOf(const std::string& method, const std::string& arg) {
    if (engine::Session::Active() == nullptr) return DesktopSdk::Current().Answer(method, arg);
    return DecodeAnswer(engine::SessionText(engine::SessionChannel::Sdk, [&] {
        return EncodeAnswer(DesktopSdk::Current().Answer(method, arg));
    }));
}

}  // namespace

std::optional<std::vector<uint8_t>> DesktopPlugin::ReadPackaged(const std::string& path) {
    if (!IsSafeRelativePath(path)) {
        engine::Log::Warning("DesktopPlugin: refused packaged path outside StreamingAssets: " + path);
        return std::nullopt;
    }
    auto text = ReadWholeFile(engine::Application::streamingAssetsPath() + "/" + path);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

void DesktopPlugin::Schedule(const std::string& method, SdkAnswer answer) {
    if (answer.deliveries.empty() && !answer.quit) return;
    engine::GameObject* obj = engine::GameObject::Find(SdkHelper::kSceneObjectName);
    SdkHelper* helper = obj ? obj->GetComponent<SdkHelper>() : nullptr;
    if (helper == nullptr || !helper->isActiveAndEnabled()) {
        engine::Log::Warning("DesktopPlugin." + method + ": no active launcher on \"" +
                             std::string(SdkHelper::kSceneObjectName) + "\" to deliver the answer to");
        if (answer.quit) engine::Loop::Get().Quit();
        return;
    }
    // Deliveries go in the order of their frames; those of one frame in file order.
    std::stable_sort(answer.deliveries.begin(), answer.deliveries.end(),
                     [](const SdkDelivery& a, const SdkDelivery& b) { return a.frames < b.frames; });
    helper->StartRoutine(Deliveries(helper, std::move(answer.deliveries), answer.quit));
}

PluginValue DesktopPlugin::Call(const std::string& method, const std::vector<std::string>& args) {
    const std::string arg = args.empty() ? std::string() : args.front();
    if (method == "NSReadAssetFile") {
        auto bytes = ReadPackaged(arg);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }
    if (method == "NSReadAssetFileByByte") {
        auto bytes = ReadPackaged(arg);
        if (!bytes) return std::monostate{};
        return std::move(*bytes);
    }
    if (!DesktopSdk::IsRequestMethod(method)) throw PluginError("plug-in method not found: " + method);
    SdkAnswer answer = AnswerOf(method, arg);
    engine::Log::Info(Sized("DesktopPlugin." + method, arg.size()) +
                      (answer.line > 0 ? ": rule at line " + std::to_string(answer.line) : std::string()));
    std::string returned = std::move(answer.returnText);
    Schedule(method, std::move(answer));
    return returned;
}

}  // namespace vell
