#include "diag/UserStatisticMgr.h"

#include <limits>
#include <random>

#include "core/AppMgr.h"
#include "engine/Device.h"
#include "engine/Log.h"
#include "engine/Loop.h"
#include "engine/Session.h"
#include "sdk/AccountServer.h"
#include "util/Json.h"
#include "vell/BuildSettings.h"

namespace vell {

namespace {

std::string Route(const char* route) { return AppMgr::Inst().AccountURL() + route; }

std::string DeviceId() { return engine::SystemInfo::deviceUniqueIdentifier(); }

std::string Only() { return UserStatisticMgr::OnlyGame.value_or(""); }

// A uniformly random integer from -2147483648 up to, but not including, 2147483647.
int32_t Salt() {
    static std::mt19937 random{static_cast<std::mt19937::result_type>(engine::Entropy())};
    std::uniform_int_distribution<int32_t> pick(std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max() - 1);
    return pick(random);
}

bool SendsAppForce(int32_t timing) {
    return timing == 1 || timing == 2 || timing == 3 || timing == 6 || timing == 255;
}

}  // namespace

std::string UserStatisticMgr::AppStartUrl() { return Route("/appStartUp"); }
std::string UserStatisticMgr::LoadingStartUrl() { return Route("/loadingStart"); }
std::string UserStatisticMgr::LoadingEndUrl() { return Route("/loadingEnd"); }
std::string UserStatisticMgr::EventUrl() { return Route("/event"); }
std::string UserStatisticMgr::AppForceUrl() { return Route("/appforce"); }
std::string UserStatisticMgr::ErrUrl() { return Route("/errevent"); }

std::string UserStatisticMgr::ToJson(const AppStartParam& p) {
    json::Value v;
    v["devId"] = p.devId;
    v["devModel"] = p.devModel;
    v["devName"] = p.devName;
    v["devType"] = p.devType;
    v["cv"] = p.cv;
    v["sys"] = p.sys;
    v["sysSize"] = p.sysSize;
    v["proType"] = p.proType;
    v["proCount"] = p.proCount;
    v["graphicsName"] = p.graphicsName;
    v["graphicsTypeint"] = p.graphicsTypeint;
    v["graphicsSize"] = p.graphicsSize;
    v["only"] = p.only;
    return json::Write(v);
}

std::string UserStatisticMgr::ToJson(const LoadingParam& p) {
    json::Value v;
    v["devId"] = p.devId;
    v["salt"] = p.salt;
    v["loadType"] = p.loadType;
    v["loadTime"] = p.loadTime;
    v["only"] = p.only;
    return json::Write(v);
}

std::string UserStatisticMgr::ToJson(const EventParam& p) {
    json::Value v;
    v["devId"] = p.devId;
    v["only"] = p.only;
    v["eventId"] = p.eventId;
    return json::Write(v);
}

std::string UserStatisticMgr::ToJson(const AppForceParam& p) {
    json::Value v;
    v["devId"] = p.devId;
    v["only"] = p.only;
    v["timing"] = p.timing;
    v["back"] = p.back;
    return json::Write(v);
}

std::string UserStatisticMgr::ToJson(const ErrEvent& p) {
    json::Value v;
    v["devId"] = p.devId;
    v["only"] = p.only;
    v["errId"] = p.errId;
    v["content"] = p.content;
    return json::Write(v);
}

UserStatisticMgr::AppStartParam UserStatisticMgr::DeviceValues() {
    using engine::SystemInfo;
    AppStartParam p;
    p.devId = DeviceId();
    p.devModel = SystemInfo::deviceModel();
    p.devName = SystemInfo::deviceName();
    p.devType = SystemInfo::deviceType();
    p.cv = build::AppVersion;
    p.sys = SystemInfo::operatingSystem();
    p.sysSize = SystemInfo::systemMemorySize();
    p.proType = SystemInfo::processorType();
    p.proCount = SystemInfo::processorCount();
    p.graphicsName = SystemInfo::graphicsDeviceName();
    p.graphicsTypeint = SystemInfo::graphicsDeviceType();
    p.graphicsSize = SystemInfo::graphicsMemorySize();
    return p;
}

void UserStatisticMgr::OnInit() { AppStartBegin(); }

void UserStatisticMgr::AppStartBegin() {
    if (SkipLoading) return;
    engine::Log::Info("UserStatistic-app_start_begin");
    try {
        AppStartParam p = DeviceValues();
        std::string first = ToJson(p) + std::to_string(Tools::GetNowTime());
        OnlyGame = Tools::GetMD5HashFromString(first);
        p.only = *OnlyGame;
        Send(AppStartUrl(), ToJson(p));
    } catch (const std::exception& e) {
        engine::Log::Error(e.what());
    }
}

void UserStatisticMgr::LoadingBegin(int32_t type) {
    if (SkipLoading) return;
    engine::Log::Info("UserStatistic-loading_begin_type_" + std::to_string(type));
    try {
        const std::string devId = DeviceId();
        const int32_t t = Tools::GetNowTime();
        const std::string salt = Tools::GetMD5HashFromString(devId + std::to_string(t) + std::to_string(Salt()));
        LoadingParam p{devId, salt, type, 0, Only()};
        saltDic[type] = salt;
        costTimeDic[type] = engine::Loop::Get().RealtimeSinceStartup();
        Send(LoadingStartUrl(), ToJson(p));
    } catch (const std::exception& e) {
        engine::Log::Error(e.what());
    }
}

void UserStatisticMgr::LoadingEnd(int32_t type) {
    if (SkipLoading) return;
    engine::Log::Info("UserStatistic-loading_end_type_" + std::to_string(type));
    try {
        auto salt = saltDic.find(type);
        auto started = costTimeDic.find(type);
        if (salt == saltDic.end() || started == costTimeDic.end()) return;
        const double elapsed = engine::Loop::Get().RealtimeSinceStartup() - started->second;
        LoadingParam p{DeviceId(), salt->second, type, static_cast<int32_t>(elapsed * 1000), Only()};
        costTimeDic.erase(started);
        Send(LoadingEndUrl(), ToJson(p));
    } catch (const std::exception& e) {
        engine::Log::Error(e.what());
    }
}

void UserStatisticMgr::EventNotify(int32_t itype) {
    if (SkipEvent) return;
    try {
        Send(EventUrl(), ToJson(EventParam{DeviceId(), Only(), static_cast<uint8_t>(itype)}));
    } catch (const std::exception&) {
    }
}

void UserStatisticMgr::ErrorNotify(int32_t itype, const std::string& _content) {
    if (SkipErrEvent) return;
    try {
        Send(ErrUrl(), ToJson(ErrEvent{DeviceId(), Only(), static_cast<uint8_t>(itype), _content}));
    } catch (const std::exception&) {
    }
}

void UserStatisticMgr::AppForce(bool bg) {
    if (SkipAppForce || !SendsAppForce(AppForceTiming)) return;
    try {
        Send(AppForceUrl(), ToJson(AppForceParam{DeviceId(), Only(), static_cast<uint8_t>(AppForceTiming), bg}));
    } catch (const std::exception&) {
    }
}

engine::Routine UserStatisticMgr::ISendMsg(std::string url, std::string json) {
    std::shared_ptr<engine::WebRequest> request;
    try {
        request = AccountServer::Request(url, "", json);
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("请求失败 : ") + e.what());
        co_return;
    }
    if (!request) {
        engine::Log::Error("链接失败 : ");
        co_return;
    }
    co_await request->Send();
    if (!request->error().empty()) engine::Log::Error("网络异常 : " + request->error());
}

}  // namespace vell
