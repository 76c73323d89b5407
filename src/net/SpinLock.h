#pragma once

// A lock for critical sections of a few instructions that two threads take all the time (the
// reference pool's free lists): one atomic exchange to take it, a plain store to give it back.
// A waiter backs off for longer and longer, so the holder keeps the lock's cache line for a run
// of turns instead of losing it on every one; after a while it yields, so a holder that lost its
// processor gets it back.

#include <atomic>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace vell {

class SpinLock {
public:
    void lock() noexcept {
        if (!m_locked.exchange(true, std::memory_order_acquire)) return;
        for (int delay = 1;; delay = delay < kMaxDelay ? delay * 2 : delay) {
            if (delay < kMaxDelay) {
                for (int i = 0; i < delay; ++i) Pause();
            } else {
                std::this_thread::yield();
            }
            // A plain load first, so a waiter does not take the line away from the holder.
            if (!m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire))
                return;
        }
    }
    bool try_lock() noexcept {
        return !m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { m_locked.store(false, std::memory_order_release); }

private:
    static constexpr int kMaxDelay = 1024;  // pauses

    static void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#endif
    }

    std::atomic<bool> m_locked{false};
};

}  // namespace vell
