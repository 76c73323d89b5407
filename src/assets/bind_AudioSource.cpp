// Script rows of Engine.AudioSource.
#include <memory>

#include "engine/audio/AudioSource.h"
#include "assets/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindAudioSource(Registry& reg) {
    auto cls = reg.Class<engine::AudioSource>("Engine.AudioSource");
    cls.Property(
        "clip",
        [](const engine::AudioSource& s) -> engine::AudioClip* {
            engine::AudioClip* c = s.clip();
            return c != nullptr && !c->IsDestroyed() ? c : nullptr;
        },
        [](engine::AudioSource& s, std::shared_ptr<engine::AudioClip> clip) { s.SetClip(std::move(clip)); });
    cls.Property("loop", [](const engine::AudioSource& s) { return s.loop(); },
                 [](engine::AudioSource& s, bool loop) { s.SetLoop(loop); });
    cls.Property("volume", [](const engine::AudioSource& s) { return s.volume(); },
                 [](engine::AudioSource& s, float v) { s.SetVolume(v); });
    cls.Property("isPlaying", [](const engine::AudioSource& s) { return s.isPlaying(); });
}

}  // namespace vell::bind
