#include "assets/AudioManager.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Loop.h"

namespace vell {

namespace {

float ClampVolume(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

// Callbacks of the per-frame hook run outside any script call: their errors are logged.
template <class Fn>
void Report(const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        engine::Log::Exception(e, what);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// AudioUnit

void AudioManager::AudioUnit::Play() {
    playTime = 0;
    playEnd = false;
    playing = true;
    SetVolume();
    // The source would resume a paused clip, while the count above starts from the beginning.
    _stop();
    _play();
}

void AudioManager::AudioUnit::_play() {
    if (engine::AudioSource* s = source.Get()) {
        s->SetLoop(isLoop);
        s->Play();
    }
    pause = false;
}

void AudioManager::AudioUnit::Stop() {
    _stop();
    Stopped();
}

void AudioManager::AudioUnit::Stopped() {
    playEnd = true;
    playing = false;
    pause = false;
    playTime = 0;
    if (AudioManager* m = manager_.Get(); m && !isBgm) m->Return(*this);
}

void AudioManager::AudioUnit::_stop() {
    if (engine::AudioSource* s = source.Get()) s->Stop();
}

void AudioManager::AudioUnit::SetPause() {
    pause = true;
    _setPause();
}

void AudioManager::AudioUnit::_setPause() {
    if (engine::AudioSource* s = source.Get()) s->Pause();
}

void AudioManager::AudioUnit::rePause() {
    if (pause) _play();
}

void AudioManager::AudioUnit::SetVolume() {
    AudioManager* m = manager_.Get();
    _setVolume(m == nullptr ? 1.0f : isBgm ? m->_MusicVoice : m->_SoundVoice);
}

void AudioManager::AudioUnit::_setVolume(float volume) {
    if (engine::AudioSource* s = source.Get()) s->SetVolume(volume);
}

// ---------------------------------------------------------------------------------------------
// Units

engine::AudioSource* AudioManager::MakeSource(const std::string& name) {
    engine::GameObject* obj = engine::GameObject::Create(name);
    obj->transform().SetParent(&transform());
    return obj->AddComponent<engine::AudioSource>();
}

AudioManager::UnitPtr AudioManager::MakeUnit(const std::string& name, bool isBgm) {
    auto unit = std::make_shared<AudioUnit>();
    unit->isBgm = isBgm;
    unit->manager_ = engine::Ref<AudioManager>(this);
    unit->source = MakeSource(name);
    return unit;
}

void AudioManager::InitAudio() {
    if (!_audioMusic) _audioMusic = MakeUnit("BGM", true);
    // Every call adds a set, as the game expects of a second call.
    for (int i = 1; i <= SoundMax; ++i) {
        audios.push_back(MakeUnit("Sound" + std::to_string(i), false));
        ++soundObjects_;
    }
}

bool AudioManager::Lent(const AudioUnit* unit) const {
    return std::any_of(playingAudios.begin(), playingAudios.end(),
                       [unit](const UnitPtr& u) { return u.get() == unit; });
}

void AudioManager::Return(AudioUnit& unit) {
    UnitPtr keep = unit.shared_from_this();  // the lent list may hold the only reference
    std::erase_if(playingAudios, [&unit](const UnitPtr& u) { return u.get() == &unit; });
    const bool free = std::any_of(audios.begin(), audios.end(), [&unit](const UnitPtr& u) { return u.get() == &unit; });
    if (!free) audios.push_back(std::move(keep));
}

AudioManager::UnitPtr AudioManager::_TakeSound() {
    UnitPtr unit;
    if (!audios.empty()) {
        unit = audios.front();
        audios.pop_front();
        playingAudios.push_back(unit);
    } else if (!playingAudios.empty()) {
        // Taken over: it keeps its place at the head, so the next takeover picks it again.
        unit = playingAudios.front();
        unit->_stop();
    } else {
        return nullptr;
    }
    // Its source was destroyed, or a script replaced it with nothing.
    if (!unit->source) unit->source = MakeSource("Sound" + std::to_string(++soundObjects_));
    return unit;
}

void AudioManager::Load(const UnitPtr& unit, const UnitCall& call) {
    if (call)
        call(unit.get());
    else if (loadAuido)
        loadAuido(unit.get());
    else
        _AutoResourceLoad(*unit);
}

void AudioManager::LoadSound(const std::string& url, UnitCall call) {
    UnitPtr unit = _TakeSound();
    if (!unit) {
        engine::Log::Error("AudioManager.LoadSound before InitAudio: " + url);
        return;
    }
    unit->url = url;
    unit->isBgm = false;
    unit->loadDone = false;
    unit->playEnd = false;
    unit->playing = false;
    Load(unit, call);
}

void AudioManager::LoadMusic(const std::string& url, UnitCall call) {
    if (!_audioMusic) {
        engine::Log::Error("AudioManager.LoadMusic before InitAudio: " + url);
        return;
    }
    UnitPtr unit = _audioMusic;
    if (!unit->source) unit->source = MakeSource("BGM");
    unit->url = url;
    unit->loadDone = false;
    unit->playEnd = false;
    unit->playing = false;
    unit->isBgm = true;
    Load(unit, call);
}

void AudioManager::_AutoResourceLoad(AudioUnit& unit) {
    std::shared_ptr<engine::AudioClip> clip = engine::Resources::LoadAudioClip(unit.url);
    if (!clip) {
        // A clip that does not decode has had its line; a name that finds no file gets one here.
        if (engine::Resources::SafeName(unit.url) &&
            !engine::Resources::FindFile(unit.url, engine::Resources::kAudioExtensions))
            engine::Log::Error("资源加载错误: no clip: looked for " +
                               engine::Resources::Sought(unit.url, engine::Resources::kAudioExtensions));
        unit.Stop();
        if (error) error(&unit, "资源加载错误");
        return;
    }
    if (engine::AudioSource* s = unit.source.Get()) s->SetClip(std::move(clip));
    unit.loadDone = true;
    if (unit.loadedAutoPlay) unit.Play();
}

void AudioManager::StopBGMMusic() {
    if (_audioMusic) _audioMusic->Stop();
}

void AudioManager::StopAllSound() {
    const auto lent = playingAudios;
    for (auto it = lent.rbegin(); it != lent.rend(); ++it) (*it)->Stop();
}

void AudioManager::StopSound(AudioUnit* unit) {
    if (unit != nullptr && unit != _audioMusic.get() && Lent(unit)) unit->Stop();
}

// ---------------------------------------------------------------------------------------------
// Volumes

void AudioManager::SetSoundVoice(float v) {
    v = ClampVolume(v);
    _SoundVoice = v;
    const auto lent = playingAudios;
    if (v > 0) {
        for (const UnitPtr& u : lent) {
            // Only what the volume of 0 paused comes back: not a unit that has not played yet.
            if (!_couldPlaySound && u->playing) u->rePause();
            u->SetVolume();
        }
        _couldPlaySound = true;
    } else if (_couldPlaySound) {
        _couldPlaySound = false;
        for (const UnitPtr& u : lent) u->SetPause();
    }
}

void AudioManager::SetMusicVoice(float v) {
    v = ClampVolume(v);
    _MusicVoice = v;
    if (v > 0) {
        if (_audioMusic) {
            if (!_couldPlayMusic && _audioMusic->playing) _audioMusic->rePause();
            _audioMusic->SetVolume();
        }
        _couldPlayMusic = true;
    } else if (_couldPlayMusic) {
        _couldPlayMusic = false;
        if (_audioMusic) _audioMusic->SetPause();
    }
}

// ---------------------------------------------------------------------------------------------
// End detection

void AudioManager::Update() {
    if (playingAudios.empty()) return;
    // Sound plays by the clock, whatever the frame rate and time scale.
    const auto step = static_cast<float>(engine::Loop::Get().UnscaledDeltaTime());
    // Callbacks may lend and return units: walk a copy, and skip what is no longer lent.
    const auto lent = playingAudios;
    for (auto it = lent.rbegin(); it != lent.rend(); ++it) {
        const UnitPtr& u = *it;
        if (!Lent(u.get())) continue;
        engine::AudioSource* s = u->source.Get();
        if (s == nullptr) {
            u->Stopped();
            if (error) Report("in AudioManager.error", [&] { error(u.get(), "资源错误"); });
            continue;
        }
        if (!u->playing || u->pause) continue;
        const engine::AudioClip* clip = s->clip();
        if (clip == nullptr) {
            // Started without a clip: there is nothing to wait for.
            const bool loops = u->isLoop;
            u->Stop();
            if (!loops && playAudioEnd) Report("in AudioManager.playAudioEnd", [&] { playAudioEnd(u.get()); });
            continue;
        }
        u->playTime += step;
        if (u->playTime >= clip->length()) {
            if (!u->isLoop) {
                u->Stop();
                if (playAudioEnd) Report("in AudioManager.playAudioEnd", [&] { playAudioEnd(u.get()); });
            }
            u->playTime = 0;
        }
    }
}

}  // namespace vell
