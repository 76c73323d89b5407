// Script rows of the launcher, published to scripts as the launch unit's `this`.
#include "core/Bindings.h"
#include "core/GameHelper.h"
#include "script/Binding.h"

namespace vell::bind {

void BindGameHelper(Registry& reg) { reg.Class<GameHelper>("Vell.GameHelper"); }

}  // namespace vell::bind
