#include "script/BindAll.h"

namespace vell::bind {

void RegisterAll(Registry& reg) {
    BindAppMgr(reg);
    BindGameHelper(reg);
    BindLanguageManager(reg);
    BindLuaMgr(reg);
    BindLuaMono(reg);
    BindLogTools(reg);
    BindInterpreter(reg);
    BindHotUpdate(reg);
    BindNetWork(reg);
}

}  // namespace vell::bind
