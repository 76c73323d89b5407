// Script rows of Engine.AudioClip.
#include "engine/audio/AudioClip.h"
#include "assets/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindAudioClip(Registry& reg) {
    auto cls = reg.Class<engine::AudioClip, engine::Asset>("Engine.AudioClip");
    cls.Property("name", [](const engine::AudioClip& c) { return c.name; });
    cls.Property("length", [](const engine::AudioClip& c) { return c.length(); });
}

}  // namespace vell::bind
