#pragma once
// Diagnostics facade: structured events and spans with a target, a level and
// fields. No sink is installed by the library, so by default every event is
// discarded before anything is formatted. Tests may install a capturing sink.

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yelv::diag {

enum class Level : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Off = 4 };

// What an event or span shows in place of a secret (a private key's bytes or text).
inline constexpr std::string_view kHidden = "..";

[[nodiscard]] std::string_view level_name(Level level) noexcept;

struct Field {
    std::string name;
    std::string value;
};

struct Event {
    std::string_view target;
    Level level;
    std::string message;
    std::vector<Field> fields;
};

enum class SpanPhase { Enter, Exit };

struct SpanRecord {
    std::string_view target;
    Level level;
    std::string_view name;
    SpanPhase phase;
    std::vector<Field> fields;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void event(const Event& event) = 0;
    virtual void span(const SpanRecord& span) = 0;
};

namespace detail {
// The lowest level that reaches the sink; Off while no sink is installed.
extern std::atomic<int> max_level;
void dispatch(Event&& event);
void dispatch(SpanRecord&& span);
}  // namespace detail

[[nodiscard]] inline bool enabled(Level level) noexcept {
    return static_cast<int>(level) >= detail::max_level.load(std::memory_order_relaxed);
}

// Installs (or, with nullptr, removes) the process-wide sink. Not thread-safe
// against concurrent emission; meant for tests.
void set_sink(Sink* sink, Level min_level = Level::Trace) noexcept;

// Emits an event; make_message (and make_fields) run only when the level is enabled.
template <class MakeMessage>
void event(Level level, std::string_view target, MakeMessage&& make_message) {
    if (enabled(level)) detail::dispatch(Event{target, level, std::forward<MakeMessage>(make_message)(), {}});
}

template <class MakeMessage, class MakeFields>
void event(Level level, std::string_view target, MakeMessage&& make_message, MakeFields&& make_fields) {
    if (enabled(level)) {
        detail::dispatch(Event{target, level, std::forward<MakeMessage>(make_message)(),
                               std::forward<MakeFields>(make_fields)()});
    }
}

// A span covering a scope: an Enter record when made and an Exit record when
// destroyed, both only when its level is enabled at entry.
class Span {
public:
    Span(Level level, std::string_view target, std::string_view name) : Span(level, target, name, [] {
        return std::vector<Field>{};
    }) {}

    template <class MakeFields>
    Span(Level level, std::string_view target, std::string_view name, MakeFields&& make_fields)
        : target_(target), name_(name), level_(level), active_(enabled(level)) {
        if (active_) detail::dispatch(SpanRecord{target_, level_, name_, SpanPhase::Enter, make_fields()});
    }

    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;
    ~Span() {
        if (active_) detail::dispatch(SpanRecord{target_, level_, name_, SpanPhase::Exit, {}});
    }

private:
    std::string_view target_;
    std::string_view name_;
    Level level_;
    bool active_;
};

}  // namespace yelv::diag
