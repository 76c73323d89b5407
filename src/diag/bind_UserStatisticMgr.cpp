// Script rows of Vell.UserStatisticMgr and its five record classes.
#include <memory>
#include <string>

#include "diag/Bindings.h"
#include "diag/UserStatisticMgr.h"
#include "engine/GameObject.h"
#include "script/Binding.h"
#include "util/DateTimeValue.h"

namespace vell::bind {

void BindUserStatisticMgr(Registry& reg) {
    using M = UserStatisticMgr;
    auto cls = reg.Class<M>("Vell.UserStatisticMgr");
    // A component needs an object: a constructed one gets its own; the service stays Inst's.
    cls.Constructor([] { return engine::GameObject::Create("UserStatisticMgr")->AddComponent<M>(); });
    cls.StaticProperty("Inst", [] { return NotNull{M::Inst()}; });
    cls.Method("OnInit", [](M& m) { m.OnInit(); });
    cls.Method("AppStartBegin", [](M& m) { m.AppStartBegin(); });
    cls.Method("LoadingBegin", {"type"}, [](M& m, int32_t type) { m.LoadingBegin(type); });
    cls.Method("LoadingEnd", {"type"}, [](M& m, int32_t type) { m.LoadingEnd(type); });
    cls.Method("EventNotify", {"itype"}, [](M& m, int32_t itype) { m.EventNotify(itype); });
    cls.Method("ErrorNotify", {"itype", "_content"},
               [](M& m, int32_t itype, std::string content) { m.ErrorNotify(itype, content); });
    cls.Method("AppForce", {"bg"}, [](M& m, bool bg) { m.AppForce(bg); });
    cls.StaticMethod("GetUnixTime", {"dt"}, [](DateTime dt) { return M::GetUnixTime(dt); });
    cls.Property("EventUrl", [](const M&) { return M::EventUrl(); });
    cls.Property("AppForceUrl", [](const M&) { return M::AppForceUrl(); });
    cls.Property("ErrUrl", [](const M&) { return M::ErrUrl(); });
    cls.StaticField("OnlyGame", &M::OnlyGame);
    cls.StaticField("AppForceTiming", &M::AppForceTiming);
    cls.StaticField("SkipErrEvent", &M::SkipErrEvent);
    cls.StaticField("SkipEvent", &M::SkipEvent);
    cls.StaticField("SkipAppForce", &M::SkipAppForce);
    cls.StaticField("SkipLoading", &M::SkipLoading);

    auto start = reg.Class<M::AppStartParam>("Vell.UserStatisticMgr.AppStartParam");
    start.Constructor();
    start.Field("devId", &M::AppStartParam::devId);
    start.Field("devModel", &M::AppStartParam::devModel);
    start.Field("devName", &M::AppStartParam::devName);
    start.Field("devType", &M::AppStartParam::devType);
    start.Field("cv", &M::AppStartParam::cv);
    start.Field("sys", &M::AppStartParam::sys);
    start.Field("sysSize", &M::AppStartParam::sysSize);
    start.Field("proType", &M::AppStartParam::proType);
    start.Field("proCount", &M::AppStartParam::proCount);
    start.Field("graphicsName", &M::AppStartParam::graphicsName);
    start.Field("graphicsTypeint", &M::AppStartParam::graphicsTypeint);
    start.Field("graphicsSize", &M::AppStartParam::graphicsSize);
    start.Field("only", &M::AppStartParam::only);

    auto loading = reg.Class<M::LoadingParam>("Vell.UserStatisticMgr.LoadingParam");
    loading.Constructor();
    loading.Field("devId", &M::LoadingParam::devId);
    loading.Field("salt", &M::LoadingParam::salt);
    loading.Field("loadType", &M::LoadingParam::loadType);
    loading.Field("loadTime", &M::LoadingParam::loadTime);
    loading.Field("only", &M::LoadingParam::only);

    auto event = reg.Class<M::EventParam>("Vell.UserStatisticMgr.EventParam");
    event.Constructor();
    event.Field("devId", &M::EventParam::devId);
    event.Field("only", &M::EventParam::only);
    event.Field("eventId", &M::EventParam::eventId);

    auto force = reg.Class<M::AppForceParam>("Vell.UserStatisticMgr.AppForceParam");
    force.Constructor();
    force.Field("devId", &M::AppForceParam::devId);
    force.Field("only", &M::AppForceParam::only);
    force.Field("timing", &M::AppForceParam::timing);
    force.Field("back", &M::AppForceParam::back);

    auto err = reg.Class<M::ErrEvent>("Vell.UserStatisticMgr.ErrEvent");
    err.Constructor();
    err.Field("devId", &M::ErrEvent::devId);
    err.Field("only", &M::ErrEvent::only);
    err.Field("errId", &M::ErrEvent::errId);
    err.Field("content", &M::ErrEvent::content);
}

}  // namespace vell::bind
