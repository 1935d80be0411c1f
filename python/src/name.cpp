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
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(other, &size);
        if (data == nullptr) {
            // A str with lone surrogates has no UTF-8 text, so it is no name's text.
            if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return std::unexpected(Raised{});
            PyErr_Clear();
            return false;
        }
        return self == std::string_view(data, static_cast<std::size_t>(size));
    }
    if (const PyName* name = instance_of<PyName>(other)) return self == name->value;
    return false;
}

[[maybe_unused]] const MemberGroup& name_members =
    members<PyName>(constructor<&make_name>, method<"__bytes__($self)", &name_bytes>, str<&name_text>,
                    common_repr<&name_text>, equality<&name_equals>);

}  // namespace

}  // namespace yelv::py
