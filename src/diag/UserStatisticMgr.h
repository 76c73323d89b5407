#pragma once

// Usage statistics: a start report, a pair of reports around each loading phase, game
// events, errors and each move between foreground and background, each a small JSON record
// posted as an account-server request to its own route under AccountURL. Fire and forget:
// answers are not read, failures only reach the log. Every kind has a switch, and all four
// start set, so nothing is sent until scripts clear them. Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/Singleton.h"
#include "engine/Routine.h"
#include "util/Tools.h"

namespace vell {

class UserStatisticMgr : public Singleton<UserStatisticMgr> {
public:
    // The records: fields in the order they are written.
    struct AppStartParam {
        std::string devId, devModel, devName;
        int32_t devType = 0;
        std::string cv, sys;
        int32_t sysSize = 0;
        std::string proType;
        int32_t proCount = 0;
        std::string graphicsName;
        int32_t graphicsTypeint = 0;
        int32_t graphicsSize = 0;
        std::string only;
    };
    struct LoadingParam {
        std::string devId, salt;
        int32_t loadType = 0;
        int32_t loadTime = 0;
        std::string only;
    };
    struct EventParam {
        std::string devId, only;
        uint8_t eventId = 0;
    };
    struct AppForceParam {
        std::string devId, only;
        uint8_t timing = 0;
        bool back = false;
    };
    struct ErrEvent {
        std::string devId, only;
        uint8_t errId = 0;
        std::string content;
    };

    // Identifier of this launch, set by AppStartBegin; none before the first start report.
    static inline std::optional<std::string> OnlyGame;
    static inline int32_t AppForceTiming = 0;
    static inline bool SkipErrEvent = true;
    static inline bool SkipEvent = true;
    static inline bool SkipAppForce = true;
    static inline bool SkipLoading = true;

    void OnInit() override;
    void AppStartBegin();
    void LoadingBegin(int32_t type);
    void LoadingEnd(int32_t type);
    void EventNotify(int32_t itype);
    void ErrorNotify(int32_t itype, const std::string& _content);
    void AppForce(bool bg);
    static int32_t GetUnixTime(const DateTime& dt) { return Tools::GetUnixTime(dt); }

    static std::string AppStartUrl();
    static std::string LoadingStartUrl();
    static std::string LoadingEndUrl();
    static std::string EventUrl();
    static std::string AppForceUrl();
    static std::string ErrUrl();

    // The records as the account server receives them (before encryption).
    static std::string ToJson(const AppStartParam& p);
    static std::string ToJson(const LoadingParam& p);
    static std::string ToJson(const EventParam& p);
    static std::string ToJson(const AppForceParam& p);
    static std::string ToJson(const ErrEvent& p);

    // The device's values, `only` left empty.
    static AppStartParam DeviceValues();

    // Sends one report: the routine every report operation starts on the component.
    engine::Routine ISendMsg(std::string url, std::string json);

private:
    void Send(const std::string& url, std::string json) { StartRoutine(ISendMsg(url, std::move(json))); }

    std::map<int32_t, std::string> saltDic;
    std::map<int32_t, double> costTimeDic;  // start of each running stopwatch, on the loop's real clock
};

}  // namespace vell
