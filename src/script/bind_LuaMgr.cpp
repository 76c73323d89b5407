// Script rows of Vell.LuaMgr.
#include "script/Binding.h"
#include "script/Bindings.h"
#include "script/LuaMgr.h"

namespace vell::bind {

void BindLuaMgr(Registry& reg) {
    auto cls = reg.Class<LuaMgr>("Vell.LuaMgr");
    cls.StaticProperty("Inst", [] { return NotNull{&LuaMgr::Inst()}; });
    cls.Method("ReadLuaFile", {"filename"}, [](LuaMgr& m, std::string f) { return m.ReadLuaFile(f); });
    cls.Method("SetPath", {"call"}, [](LuaMgr& m, LuaMgr::Loader call) { m.SetPath(call); });
    cls.Method("DelPath", {"call"}, [](LuaMgr& m, LuaMgr::Loader call) { m.DelPath(call); });
    cls.Method("InsertPath", {"index", "call"}, [](LuaMgr& m, int index, LuaMgr::Loader call) { m.InsertPath(index, call); });
    cls.Method("CleanWithPath", [](LuaMgr& m) { m.CleanWithPath(); });
}

}  // namespace vell::bind
