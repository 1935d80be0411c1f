/*
 * Sends one contract action as a signed transaction and turns the node's push_transaction reply
 * into lines that are emitted as diagnostics events. push_action encodes the action's data, then
 * links, signs and sends the transaction, and hands the reply to log_tx_trace. log_tx_trace calls
 * parse_trace, which takes console outputs from a reply with "processed" or failure texts from one
 * with "error". Each line is then emitted, and failure lines also become the text of a Nodeos
 * error.
 */
#include "chain.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "chain/action.hpp"
#include "diag.hpp"
#include "json/writer.hpp"
#include "types/antelopevalue.hpp"

namespace yelv::chain {

namespace {

constexpr std::string_view kTarget = "yelv::chain";
constexpr std::string_view kMalformedTrace = "malformed trace";

// Appends the JSON text of a non-empty "console" member; false when the
// member is there but is not a string.
bool collect_console(const json::Value& trace, std::vector<std::string>& lines) {
    // An absent console adds nothing and is not an error, and an empty string adds nothing either.
    // A non-empty text is stored as its JSON string text, quotes and escapes included.
    const json::Value* console = trace.find("console");
    if (console == nullptr) return true;
    const std::string* text = console->as_string();
    if (text == nullptr) return false;
    if (!text->empty()) {
        std::string line;
        json::write_string(*text, line);
        lines.push_back(std::move(line));
    }
    return true;
}

TraceLines processed_lines(const json::Value& processed) {
    const json::Value* action_traces = processed.find("action_traces");
    const json::Array* actions = action_traces != nullptr ? action_traces->as_array() : nullptr;
    // A missing or non-array action_traces, a non-string console, or a non-array inline_traces
    // anywhere makes the whole result the single line "malformed trace", and lines already
    // collected are dropped.
    if (actions == nullptr) return std::unexpected(std::vector<std::string>{std::string(kMalformedTrace)});
    std::vector<std::string> lines;
    // Lines come in order: each action's console, then the consoles of its direct inline traces;
    // traces nested deeper inside those are not read.
    for (const json::Value& action : *actions) {
        if (!collect_console(action, lines)) return std::unexpected(std::vector<std::string>{std::string(kMalformedTrace)});
        const json::Value* inline_traces = action.find("inline_traces");
        const json::Array* inlines = inline_traces != nullptr ? inline_traces->as_array() : nullptr;
        if (inlines == nullptr) return std::unexpected(std::vector<std::string>{std::string(kMalformedTrace)});
        for (const json::Value& inline_trace : *inlines) {
            if (!collect_console(inline_trace, lines)) {
                return std::unexpected(std::vector<std::string>{std::string(kMalformedTrace)});
            }
        }
    }
    return lines;
}

// The JSON text of a value that may be absent (null then).
std::string json_text(const json::Value* value) { return value != nullptr ? json::to_string(*value) : "null"; }

std::vector<std::string> error_lines(const json::Value& error) {
    const json::Value* message = nullptr;
    if (const json::Value* details = error.find("details")) {
        if (const json::Array* items = details->as_array(); items != nullptr && !items->empty()) {
            message = items->front().find("message");
        }
    }
    // The result is always two lines: the "what" member, then the "message" of the first "details"
    // entry, each as JSON text or "null" when absent.
    return {json_text(error.find("what")), json_text(message)};
}

// Emits each text line of an entry: the entry cut at line feeds, a carriage
// return before a line feed dropped.
void emit_text_lines(diag::Level level, std::string_view entry) {
    // Example: "a\r\nb" emits "a" and "b". A trailing line feed ends the loop without an empty
    // line, while "\n\nx" emits two empty lines before "x". A carriage return not followed by a
    // line feed is kept.
    while (!entry.empty()) {
        const std::size_t end = entry.find('\n');
        std::string_view line = entry.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        diag::event(level, kTarget, [] { return std::string(); },
                    [&] { return std::vector<diag::Field>{{"line", std::string(line)}}; });
        if (end == std::string_view::npos) break;
        entry.remove_prefix(end + 1);
    }
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

TraceLines parse_trace(const json::Value& trace) {
    diag::event(diag::Level::Trace, kTarget,
                [&] { return fmt::format("parse trace: {}", json::to_string_pretty(hide_private_keys(trace))); });
    // A reply with "processed" is read as one that ran, and any "error" member in it is not looked
    // at.
    if (const json::Value* processed = trace.find("processed")) return processed_lines(*processed);
    if (const json::Value* error = trace.find("error")) return std::unexpected(error_lines(*error));
    return std::unexpected(std::vector<std::string>{fmt::format("Unhandled case!! {}", json::to_string_pretty(trace))});
}

std::expected<void, TransactionError> log_tx_trace(const json::Value& trace) {
    const TraceLines parsed = parse_trace(trace);
    const std::vector<std::string>& lines = parsed ? *parsed : parsed.error();
    if (!lines.empty()) {
        const json::Value* id = trace.find("transaction_id");
        const std::string* id_text = id != nullptr ? id->as_string() : nullptr;
        // Without a string transaction_id the lines are not emitted, and a single warning stands
        // in for them.
        if (id_text != nullptr) {
            // Console output of a transaction that ran is logged at Debug; failure lines are
            // logged at Warn.
            const diag::Level level = parsed ? diag::Level::Debug : diag::Level::Warn;
            diag::event(level, kTarget, [&] { return fmt::format("Console output for tx: {}", *id_text); });
            for (const std::string& line : lines) emit_text_lines(level, line);
        } else {
            diag::event(diag::Level::Warn, kTarget, [] { return std::string("no transaction ID in nodeos log"); });
        }
    }
    if (parsed) return {};
    // The failure lines, joined by line feeds, become the error's text even when they could not be
    // emitted.
    return std::unexpected(TransactionError::Nodeos{join_lines(lines)});
}

std::expected<void, TransactionError> push_action(std::shared_ptr<api::APIClient> client, Name actor,
                                                  const PrivateKey& key, Name contract, Name action,
                                                  const json::Value& data) {
    // The key is never part of the event.
    diag::event(diag::Level::Debug, kTarget, [&] {
        return fmt::format("PUSH ACTION: {} {} {} {}", actor, contract, action,
                           json::to_string(hide_private_keys(data)));
    });

    static constexpr Name kActive = Name(0x3232eda800000000);  // "active"
    // The single authorization is actor at the active permission. The data is encoded with the
    // registry's ABI for contract, so an encoding failure returns before anything is signed or
    // sent.
    auto with_data = Action::with_data(Action{contract, action, {PermissionLevel{actor, kActive}}, {}}, data);
    if (!with_data) return std::unexpected(TransactionError::InvalidAction{std::move(with_data.error())});

    Transaction tx;
    tx.actions.push_back(std::move(*with_data));
    // Linking, signing and sending run in this order, and the first failure is returned unchanged.
    if (auto linked = tx.link(std::move(client)); !linked) return std::unexpected(std::move(linked.error()));
    auto signed_tx = tx.sign(key);
    if (!signed_tx) return std::unexpected(std::move(signed_tx.error()));
    auto reply = signed_tx->send_unchecked();
    if (!reply) return std::unexpected(std::move(reply.error()));
    return log_tx_trace(*reply);
}

}  // namespace yelv::chain
