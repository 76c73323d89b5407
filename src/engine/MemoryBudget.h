#pragma once

// A process-wide allowance of memory of one kind (inflated bundle bytes, decoded texture pixels,
// decoded sound samples),
// handed out in shares that give themselves back when they are destroyed. What comes from
// downloaded content may be small on disk and huge once unpacked: each piece is checked against
// what is left before it is unpacked. Safe from any thread.

#include <atomic>
#include <cstdint>
#include <optional>

namespace engine {

class MemoryBudget {
public:
    class Share {
    public:
        Share() = default;
        Share(Share&& other) noexcept : budget_(other.budget_), amount_(other.amount_) { other.budget_ = nullptr; }
        Share& operator=(Share&& other) noexcept {
            if (this != &other) {
                Release();
                budget_ = other.budget_;
                amount_ = other.amount_;
                other.budget_ = nullptr;
            }
            return *this;
        }
        Share(const Share&) = delete;
        Share& operator=(const Share&) = delete;
        ~Share() { Release(); }

        // Gives the amount back now.
        void Release() {
            if (budget_) budget_->taken_.fetch_sub(amount_, std::memory_order_relaxed);
            budget_ = nullptr;
        }
        // Takes `amount` more from the same budget (a piece that grows as it is decoded); false,
        // holding what it held, when that would pass the limit.
        bool Grow(uint64_t amount) {
            if (!budget_ || !budget_->TakeMore(amount)) return false;
            amount_ += amount;
            return true;
        }
        uint64_t Amount() const { return budget_ ? amount_ : 0; }
        // Gives back part of it (memory freed before the rest).
        void Shrink(uint64_t amount) {
            if (!budget_) return;
            if (amount > amount_) amount = amount_;
            budget_->taken_.fetch_sub(amount, std::memory_order_relaxed);
            amount_ -= amount;
        }

    private:
        friend class MemoryBudget;
        Share(MemoryBudget* budget, uint64_t amount) : budget_(budget), amount_(amount) {}
        MemoryBudget* budget_ = nullptr;
        uint64_t amount_ = 0;
    };

    explicit MemoryBudget(uint64_t limit) : limit_(limit) {}

    // A share of `amount`, or none when all the shares held would then pass the limit.
    std::optional<Share> Take(uint64_t amount) {
        if (!TakeMore(amount)) return std::nullopt;
        return Share(this, amount);
    }

    // Shares already held stay held; the limit applies to those taken from now on.
    void SetLimit(uint64_t limit) { limit_.store(limit, std::memory_order_relaxed); }
    uint64_t Limit() const { return limit_.load(std::memory_order_relaxed); }
    uint64_t Taken() const { return taken_.load(std::memory_order_relaxed); }

private:
    bool TakeMore(uint64_t amount) {
        const uint64_t limit = Limit();
        uint64_t taken = taken_.load(std::memory_order_relaxed);
        do {
            if (amount > limit || taken > limit - amount) return false;
        } while (!taken_.compare_exchange_weak(taken, taken + amount, std::memory_order_relaxed));
        return true;
    }

    std::atomic<uint64_t> limit_;
    std::atomic<uint64_t> taken_{0};
};

}  // namespace engine
