#pragma once

// The game's sounds and background music, for the scripts. Six sound units (a second InitAudio
// adds six more) and one music unit, each an AudioUnit wrapping one audio source on a child of
// the manager's object. Sound units are lent from a free queue and come back when they stop;
// when none is free, the unit at the head of the lent list is taken over. Sound and music have
// volumes of their own; a volume of 0 pauses what plays of that kind. A loader callback brings
// each clip (the call given, else loadAuido, else the clips packed with the application). The
// per-frame hook reports sounds that played to their end. Main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "engine/audio/AudioSource.h"

namespace vell {

class AudioManager : public Singleton<AudioManager> {
public:
    class AudioUnit : public std::enable_shared_from_this<AudioUnit> {
    public:
        std::string url;
        bool isLoop = false;
        bool isBgm = false;
        // The built-in loader starts the sound once loaded. On by default: its caller never
        // sees the unit, so it could not ask otherwise.
        bool loadedAutoPlay = true;
        bool loadDone = false;
        bool playEnd = false;
        bool playing = false;
        bool pause = false;
        float playTime = 0;  // seconds, counted by the per-frame hook
        engine::Ref<engine::AudioSource> source;

        void Play();
        void Stop();
        void SetPause();
        void SetVolume();

        void _play();
        void _stop();
        void _setVolume(float volume);
        void _setPause();
        // Resumes a paused unit.
        void rePause();

    private:
        friend class AudioManager;
        // Stop()'s bookkeeping, for a unit whose source may be gone.
        void Stopped();
        engine::Ref<AudioManager> manager_;
    };
    using UnitPtr = std::shared_ptr<AudioUnit>;
    using UnitCall = std::function<void(AudioUnit*)>;

    static constexpr int SoundMax = 6;

    AudioManager() { SetFrameHooks(kUpdate); }

    void OnInit() override {}
    void InitAudio();
    void LoadSound(const std::string& url, UnitCall call);
    void LoadMusic(const std::string& url, UnitCall call);
    void StopBGMMusic();
    void StopAllSound();
    // Stops `unit` when it is a lent sound unit; anything else is left alone.
    void StopSound(AudioUnit* unit);

    float SoundVoice() const { return _SoundVoice; }
    // Clamped to [0, 1] (NaN counts as 0); 0 pauses every lent sound, coming back resumes them.
    void SetSoundVoice(float v);
    float MusicVoice() const { return _MusicVoice; }
    void SetMusicVoice(float v);

    std::deque<UnitPtr> audios;        // free sound units
    std::vector<UnitPtr> playingAudios;  // lent sound units, in order of lending
    UnitPtr _audioMusic;
    UnitCall loadAuido;
    UnitCall playAudioEnd;
    std::function<void(AudioUnit*, const std::string&)> error;
    float _SoundVoice = 1;
    float _MusicVoice = 1;
    bool _couldPlaySound = true;
    bool _couldPlayMusic = true;

protected:
    void Update() override;

private:
    UnitPtr _TakeSound();
    void _AutoResourceLoad(AudioUnit& unit);
    void Load(const UnitPtr& unit, const UnitCall& call);
    // A new child object `name` with an audio source.
    engine::AudioSource* MakeSource(const std::string& name);
    UnitPtr MakeUnit(const std::string& name, bool isBgm);
    bool Lent(const AudioUnit* unit) const;
    // Puts a sound unit back into the free queue.
    void Return(AudioUnit& unit);

    int soundObjects_ = 0;  // "Sound<N>" objects made so far
};

}  // namespace vell
