/*
 * Mixes voices into one stereo buffer. Voices live in a vector and are named by index, with freed
 * indexes kept in free_ for reuse. The control methods change a voice's state under mutex_, and
 * Mix takes the same lock while MixVoice adds each playing voice and moves its position on. The
 * mutex is not recursive, so the locking methods must not call one another.
 */
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>

namespace engine {

Mixer::Mixer(int sampleRate) : rate_(sampleRate > 0 ? sampleRate : 48000) {}

void Mixer::SetSampleRate(int rate) {
    std::lock_guard lock(mutex_);
    if (rate <= 0) return;
    rate_ = rate;
    // Positions count the clip's own frames, so they stay valid and only the step changes: a 44100
    // Hz clip at a rate of 48000 moves 0.91875 frames per output frame.
    for (Voice& v : voices_)
        if (v.samples) v.step = static_cast<double>(v.samples->frequency) / rate_;
}

int Mixer::SampleRate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

// Call with mutex_ held and drop the pointer before unlocking, because CreateVoice can grow
// voices_ and move its elements.
Mixer::Voice* Mixer::Find(VoiceId voice) {
    if (voice < 0 || static_cast<size_t>(voice) >= voices_.size() || !voices_[static_cast<size_t>(voice)].used)
        return nullptr;
    return &voices_[static_cast<size_t>(voice)];
}

const Mixer::Voice* Mixer::Find(VoiceId voice) const { return const_cast<Mixer*>(this)->Find(voice); }

Mixer::VoiceId Mixer::CreateVoice() {
    std::lock_guard lock(mutex_);
    VoiceId id;
    // The index freed last is handed out first, so an id must not be used after DestroyVoice: it
    // may already name another voice.
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
    } else {
        id = static_cast<VoiceId>(voices_.size());
        voices_.emplace_back();
    }
    voices_[static_cast<size_t>(id)] = Voice{};
    voices_[static_cast<size_t>(id)].used = true;
    return id;
}

void Mixer::DestroyVoice(VoiceId voice) {
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // released first.
    std::shared_ptr<const ClipSamples> release;  // freed after the lock, on this thread
    std::lock_guard lock(mutex_);
    Voice* v = Find(voice);
    if (!v) return;
    release = std::move(v->samples);
    *v = Voice{};
    free_.push_back(voice);
}

void Mixer::Play(VoiceId voice, std::shared_ptr<const ClipSamples> samples, bool loop, float volume) {
    std::lock_guard lock(mutex_);
    Voice* v = Find(voice);
    if (!v) return;
    // Must come before the swap, which leaves the voice's previous samples, or null, in `samples`.
    if (samples) v->step = static_cast<double>(samples->frequency) / rate_;
    v->samples.swap(samples);  // the old samples go with `samples`, after the lock
    v->playing = v->samples != nullptr;
    v->paused = false;
    v->loop = loop;
    v->volume = volume;
    v->pos = 0;
}

void Mixer::SetPaused(VoiceId voice, bool paused) {
    std::lock_guard lock(mutex_);
    if (Voice* v = Find(voice)) v->paused = paused;
}

// The voice keeps its samples until the next Play or DestroyVoice; only its position and flags are
// reset.
void Mixer::Stop(VoiceId voice) {
    std::lock_guard lock(mutex_);
    if (Voice* v = Find(voice)) {
        v->playing = false;
        v->paused = false;
        v->pos = 0;
    }
}

void Mixer::SetVolume(VoiceId voice, float volume) {
    std::lock_guard lock(mutex_);
    if (Voice* v = Find(voice)) v->volume = volume;
}

void Mixer::SetLoop(VoiceId voice, bool loop) {
    std::lock_guard lock(mutex_);
    if (Voice* v = Find(voice)) v->loop = loop;
}

bool Mixer::IsPlaying(VoiceId voice) const {
    std::lock_guard lock(mutex_);
    const Voice* v = Find(voice);
    return v && v->playing;
}

bool Mixer::IsPaused(VoiceId voice) const {
    std::lock_guard lock(mutex_);
    const Voice* v = Find(voice);
    return v && v->playing && v->paused;
}

double Mixer::Time(VoiceId voice) const {
    std::lock_guard lock(mutex_);
    const Voice* v = Find(voice);
    return v && v->samples && v->samples->frequency > 0 ? v->pos / v->samples->frequency : 0.0;
}

int Mixer::VoiceCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(voices_.size() - free_.size());
}

void Mixer::MixVoice(Voice& v, float* out, size_t frames) {
    const ClipSamples& s = *v.samples;
    const size_t n = s.frames();
    const float* d = s.data.data();
    const float vol = v.volume;
    const bool mono = s.channels == 1;
    if (n == 0) {
        v.playing = false;
        return;
    }
    // On a whole position with a step of exactly 1, interpolation would have weight 0, so samples
    // can be copied straight.
    if (v.step == 1.0 && v.pos == std::floor(v.pos)) {
        // Same rate: copy runs up to the end of the samples.
        size_t p = static_cast<size_t>(v.pos);
        size_t i = 0;
        while (i < frames) {
            // Checked before copying, so a clip that ends exactly with the buffer is marked
            // finished by the next Mix.
            if (p >= n) {
                if (!v.loop) {
                    v.playing = false;
                    break;
                }
                p = 0;
            }
            // With 100 clip frames, p at 90 and 30 frames wanted, a looping voice copies 10, wraps
            // to 0 and copies 20.
            const size_t run = std::min(frames - i, n - p);
            float* o = out + 2 * i;
            if (mono) {
                for (size_t k = 0; k < run; ++k) {
                    const float x = d[p + k] * vol;
                    o[2 * k] += x;
                    o[2 * k + 1] += x;
                }
            } else {
                const float* src = d + 2 * p;
                for (size_t k = 0; k < 2 * run; ++k) o[k] += src[k] * vol;
            }
            i += run;
            p += run;
        }
        v.pos = static_cast<double>(p);
        return;
    }
    double pos = v.pos;
    const double end = static_cast<double>(n);
    for (size_t i = 0; i < frames; ++i) {
        if (pos >= end) {
            if (!v.loop) {
                v.playing = false;
                break;
            }
            // Keeps the overshoot so that the loop stays in time: 100.5 in a clip of 100 frames
            // becomes 0.5.
            pos = std::fmod(pos, end);
        }
        const size_t p0 = static_cast<size_t>(pos);
        // The last frame has no successor: a looping voice blends towards frame 0, another one
        // holds the last frame.
        const size_t p1 = p0 + 1 < n ? p0 + 1 : (v.loop ? 0 : p0);
        // At pos 10.25 t is 0.25, so neighbours 0.2 and 0.6 give 0.3.
        const float t = static_cast<float>(pos - static_cast<double>(p0));
        if (mono) {
            const float x = (d[p0] + (d[p1] - d[p0]) * t) * vol;
            out[2 * i] += x;
            out[2 * i + 1] += x;
        } else {
            out[2 * i] += (d[2 * p0] + (d[2 * p1] - d[2 * p0]) * t) * vol;
            out[2 * i + 1] += (d[2 * p0 + 1] + (d[2 * p1 + 1] - d[2 * p0 + 1]) * t) * vol;
        }
        pos += v.step;
    }
    v.pos = pos;
}

void Mixer::Mix(float* out, size_t frames) {
    std::fill(out, out + 2 * frames, 0.0f);
    {
        std::lock_guard lock(mutex_);
        for (Voice& v : voices_)
            if (v.used && v.playing && !v.paused && v.samples) MixVoice(v, out, frames);
    }
    // Clamped only after all voices are summed: two at 0.8 make 1.6, which becomes 1. This touches
    // only `out`, so it needs no lock.
    for (size_t i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace engine
