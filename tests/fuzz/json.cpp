// Fuzz target: the JSON reader and writers. Whatever the reader accepts is
// written compactly and pretty-printed; each text reads back to an equal value
// and is a fixed point of reading and writing again. The input as text, held
// in a string and a key, is written and read back too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "utf8.hpp"

namespace {

using namespace yelv;

void check_written_form(const json::Value& value, std::string (*write)(const json::Value&), const char* form) {
    const std::string text = write(value);
    auto back = json::parse(text);
    if (!back) fuzz::fail(std::string(form) + " text does not read back", fuzz::describe(back.error()) + "\n" + text);
    if (!(*back == value)) fuzz::fail(std::string(form) + " text reads back to another value", text);
    if (write(*back) != text) fuzz::fail(std::string(form) + " text is not a fixed point", text);
}

// The writers escape any text: the input itself, as a string and as a key,
// reads back (the reader decodes escapes that the fuzzer seldom spells out).
void check_any_text(std::string_view text) {
    // Escaping is decided byte by byte: short inputs show every case.
    constexpr std::size_t kMaxText = 4096;
    if (text.size() > kMaxText || !validate_utf8(text)) return;
    json::Object object;
    object.insert_or_assign(std::string(text), json::Value(text));
    check_written_form(json::Value(json::Array{json::Value(text), json::Value(std::move(object))}), json::to_string,
                       "compact");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text({data, size});
    check_any_text(text);
    auto value = json::parse(text);
    if (!value) {
        fuzz::touch(value.error());
        return 0;
    }
    check_written_form(*value, json::to_string, "compact");
    check_written_form(*value, json::to_string_pretty, "pretty");
    return 0;
}
