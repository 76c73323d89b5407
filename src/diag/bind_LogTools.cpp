// Script rows of Vell.LogTools.
#include <string>

#include "diag/Bindings.h"
#include "diag/LogTools.h"
#include "script/Binding.h"

namespace vell::bind {

void BindLogTools(Registry& reg) {
    auto cls = reg.Class<LogTools>("Vell.LogTools");
    cls.Constructor<>();

    cls.StaticMethod("EnableLog", {"init"}, [](bool init) { LogTools::EnableLog(init); });
    cls.StaticMethod("StartLog", [] { LogTools::StartLog(); });
    cls.StaticMethod("StopLog", [] { LogTools::StopLog(); });
    cls.StaticMethod("DestroyLog", [] { LogTools::DestroyLog(); });
    cls.StaticMethod("Reset", [] { LogTools::Reset(); });
    cls.StaticMethod("Log", {"szLog"}, [](std::string szLog) { LogTools::Log(szLog); });

    cls.StaticProperty("LOG_DIR", [] { return LogTools::LOG_DIR(); });
    cls.StaticProperty("IsEnableLog", [] { return LogTools::IsEnableLog(); });
    cls.StaticProperty(
        "LogFolderName", [] { return LogTools::LogFolderName(); },
        [](std::string v) { LogTools::SetLogFolderName(v); });
    cls.StaticProperty(
        "LogFileName", [] { return LogTools::LogFileName(); },
        [](std::string v) { LogTools::SetLogFileName(v); });

    cls.StaticField("useError", &LogTools::useError);
    cls.StaticField("useAssert", &LogTools::useAssert);
    cls.StaticField("useWarning", &LogTools::useWarning);
    cls.StaticField("useLog", &LogTools::useLog);
    cls.StaticField("useException", &LogTools::useException);
    cls.StaticField("customMsgReceived", &LogTools::customMsgReceived);
}

}  // namespace vell::bind
