/*
 * Turns elapsed clock time into whole frames, mixes them in blocks through one scratch buffer and
 * copies them out while a capture has room.
 */
#include "engine/audio/null/NullOutput.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr size_t kBlock = 1024;
}

NullOutput::NullOutput(Mixer& mixer, int sampleRate) : mixer_(mixer), rate_(sampleRate > 0 ? sampleRate : 48000) {
    mixer_.SetSampleRate(rate_);
    scratch_.resize(2 * kBlock);
}

void NullOutput::Advance(double seconds) {
    // Written this way round so that NaN is turned away too.
    if (!(seconds > 0)) return;
    owed_ += seconds * rate_;
    auto frames = static_cast<size_t>(std::floor(owed_));
    // The fraction carries over: 1/64 s at 44100 is 689.0625 frames, so 689 are mixed and 0.0625
    // stays owed.
    owed_ -= static_cast<double>(frames);
    while (frames > 0) {
        const size_t n = std::min(frames, kBlock);
        mixer_.Mix(scratch_.data(), n);
        const size_t keep = std::min(n, captureLeft_);
        captured_.insert(captured_.end(), scratch_.begin(), scratch_.begin() + static_cast<long>(2 * keep));
        captureLeft_ -= keep;
        mixed_ += n;
        frames -= n;
    }
}

void NullOutput::StartCapture(size_t maxFrames) {
    captured_.clear();
    captured_.reserve(2 * maxFrames);
    captureLeft_ = maxFrames;
}

}  // namespace engine
