#include "name.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

namespace yelv::py {

namespace {

std::expected<Name, InvalidName> make_name(std::string_view name) { return Name::new_(name); }

// The binary form: the value in 8 bytes, least significant first.
std::array<std::uint8_t, 8> name_bytes(const Name& self) noexcept {
    std::array<std::uint8_t, 8> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(self.value() >> (8 * i));
    return out;
}

NameText name_text(const Name& self) noexcept { return self.text(); }

// Equal to a str whose UTF-8 text is the canonical text, byte for byte, and to
// a Name of the same value; anything else is simply not equal.
std::expected<bool, Raised> name_equals(const Name& self, PyObject* other) {
    if (PyUnicode_Check(other)) {
        auto text = utf8_text(other);
        if (!text) return std::unexpected(Raised{});
        return text->has_value() && self == **text;
    }
    if (const PyName* name = instance_of<PyName>(other)) return self == name->value;
    return false;
}

[[maybe_unused]] const MemberGroup& name_members =
    members<PyName>(constructor<&make_name>, method<"__bytes__($self)", &name_bytes>, str<&name_text>,
                    common_repr<&name_text>, equality<&name_equals>);

}  // namespace

}  // namespace yelv::py
