// Fuzz target: the JSON reader and writers. Whatever the reader accepts is
// written compactly and pretty-printed; each text reads back to an equal value
// and is a fixed point of reading and writing again.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace {

using namespace yelv;

void check_written_form(const json::Value& value, std::string (*write)(const json::Value&), const char* form) {
    const std::string text = write(value);
    auto back = json::parse(text);
    if (!back) fuzz::fail(std::string(form) + " text does not read back", fuzz::describe(back.error()) + "\n" + text);
    if (!(*back == value)) fuzz::fail(std::string(form) + " text reads back to another value", text);
    if (write(*back) != text) fuzz::fail(std::string(form) + " text is not a fixed point", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value = json::parse(fuzz::as_text({data, size}));
    if (!value) {
        fuzz::touch(value.error());
        return 0;
    }
    check_written_form(*value, json::to_string, "compact");
    check_written_form(*value, json::to_string_pretty, "pretty");
    return 0;
}
