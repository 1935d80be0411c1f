#pragma once
// The per-object guard: any number of shared holders, or one exclusive holder.
// Every operation of a class holds its object shared, except the few that change
// it, which hold it exclusively. A refusal is reported with the texts below.

#include <atomic>
#include <string_view>
#include <utility>

namespace yelv::py {

class Guard {
public:
    enum class Mode { Shared, Exclusive };

    // The text of a refused request.
    [[nodiscard]] static constexpr std::string_view refusal(Mode mode) noexcept {
        return mode == Mode::Shared ? "Already mutably borrowed" : "Already borrowed";
    }

    [[nodiscard]] bool try_acquire(Mode mode) noexcept {
        if (mode == Mode::Exclusive) {
            int expected = 0;
            return state_.compare_exchange_strong(expected, kExclusive, std::memory_order_acquire);
        }
        int current = state_.load(std::memory_order_relaxed);
        do {
            if (current == kExclusive) return false;
        } while (!state_.compare_exchange_weak(current, current + 1, std::memory_order_acquire));
        return true;
    }

    void release(Mode mode) noexcept {
        if (mode == Mode::Exclusive) {
            state_.store(0, std::memory_order_release);
        } else {
            state_.fetch_sub(1, std::memory_order_release);
        }
    }

private:
    static constexpr int kExclusive = -1;
    std::atomic<int> state_{0};  // the number of shared holders, or kExclusive
};

// Holds a guard for as long as it lives.
class Access {
public:
    Access() noexcept = default;
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    Access(Access&& other) noexcept : guard_(std::exchange(other.guard_, nullptr)), mode_(other.mode_) {}
    Access& operator=(Access&&) = delete;
    ~Access() {
        if (guard_ != nullptr) guard_->release(mode_);
    }

    // Takes the guard (this object holds nothing yet); false when the guard refuses.
    [[nodiscard]] bool acquire(Guard& guard, Guard::Mode mode) noexcept {
        if (!guard.try_acquire(mode)) return false;
        guard_ = &guard;
        mode_ = mode;
        return true;
    }

private:
    Guard* guard_ = nullptr;
    Guard::Mode mode_ = Guard::Mode::Shared;
};

}  // namespace yelv::py
