/*
 * Keeps the installed sink and the threshold enabled() reads, and hands records to it; set_sink
 * stores the sink with release order, dispatch loads it with acquire.
 */
#include "diag.hpp"

namespace yelv::diag {

namespace {
std::atomic<Sink*> current_sink{nullptr};
}

namespace detail {
std::atomic<int> max_level{static_cast<int>(Level::Off)};

void dispatch(Event&& event) {
    if (Sink* sink = current_sink.load(std::memory_order_acquire)) sink->event(event);
}

void dispatch(SpanRecord&& span) {
    if (Sink* sink = current_sink.load(std::memory_order_acquire)) sink->span(span);
}
}  // namespace detail

std::string_view level_name(Level level) noexcept {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Off: return "OFF";
    }
    return "OFF";
}

void set_sink(Sink* sink, Level min_level) noexcept {
    current_sink.store(sink, std::memory_order_release);
    // With no sink the threshold is Off (4), above Trace through Warn (0 to 3), so enabled() turns
    // false for all of them.
    detail::max_level.store(static_cast<int>(sink != nullptr ? min_level : Level::Off), std::memory_order_relaxed);
}

}  // namespace yelv::diag
