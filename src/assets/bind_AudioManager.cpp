// Script rows of Vell.AudioManager and Vell.AudioManager.AudioUnit.
#include <string>
#include <utility>

#include "assets/AudioManager.h"
#include "engine/GameObject.h"
#include "assets/Bindings.h"
#include "script/Binding.h"

namespace vell::bind {

void BindAudioManager(Registry& reg) {
    using Unit = AudioManager::AudioUnit;
    using UnitCall = AudioManager::UnitCall;

    auto cls = reg.Class<AudioManager>("Vell.AudioManager");
    // A component needs an object: a constructed one gets its own; the service stays Inst's.
    cls.Constructor([] { return engine::GameObject::Create("AudioManager")->AddComponent<AudioManager>(); });
    cls.StaticProperty("Inst", [] { return NotNull{AudioManager::Inst()}; });
    cls.Method("OnInit", [](AudioManager& m) { m.OnInit(); });
    cls.Method("LoadSound", {"url", "call"},
               [](AudioManager& m, const std::string& url, UnitCall call) { m.LoadSound(url, std::move(call)); });
    cls.Method("LoadMusic", {"url", "call"},
               [](AudioManager& m, const std::string& url, UnitCall call) { m.LoadMusic(url, std::move(call)); });
    cls.Method("StopBGMMusic", [](AudioManager& m) { m.StopBGMMusic(); });
    cls.Method("StopAllSound", [](AudioManager& m) { m.StopAllSound(); });
    cls.Method("StopSound", {"unit"}, [](AudioManager& m, Unit* unit) { m.StopSound(unit); });
    cls.Method("InitAudio", [](AudioManager& m) { m.InitAudio(); });
    cls.Property("SoundVoice", [](const AudioManager& m) { return m.SoundVoice(); },
                 [](AudioManager& m, float v) { m.SetSoundVoice(v); });
    cls.Property("MusicVoice", [](const AudioManager& m) { return m.MusicVoice(); },
                 [](AudioManager& m, float v) { m.SetMusicVoice(v); });
    cls.Field("loadAuido", &AudioManager::loadAuido);
    cls.Field("playAudioEnd", &AudioManager::playAudioEnd);
    cls.Field("error", &AudioManager::error);

    auto unit = reg.Class<Unit>("Vell.AudioManager.AudioUnit");
    unit.Method("Play", [](Unit& u) { u.Play(); });
    unit.Method("Stop", [](Unit& u) { u.Stop(); });
    unit.Method("SetPause", [](Unit& u) { u.SetPause(); });
    unit.Method("SetVolume", [](Unit& u) { u.SetVolume(); });
    unit.Property("isBgm", [](const Unit& u) { return u.isBgm; });
    unit.Field("url", &Unit::url);
    unit.Field("isLoop", &Unit::isLoop);
    unit.Field("loadedAutoPlay", &Unit::loadedAutoPlay);
    unit.Field("loadDone", &Unit::loadDone);
    unit.Field("playEnd", &Unit::playEnd);
    unit.Field("playing", &Unit::playing);
    unit.Field("source", &Unit::source);
}

}  // namespace vell::bind
