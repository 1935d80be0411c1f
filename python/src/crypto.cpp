#include "crypto.hpp"

#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "hash.hpp"

namespace yelv::py {

namespace {

// The binary form: the key-type byte, then the key data, written straight into
// the new bytes object so that no other copy of a private key's bytes is made.
template <class Key>
Ref key_bytes(const Key& self) {
    Ref out = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(1 + Key::kSize)));
    if (!out) return out;
    char* at = PyBytes_AS_STRING(out.get());
    at[0] = static_cast<char>(self.key_type);
    std::memcpy(at + 1, self.data.data(), Key::kSize);
    return out;
}

// ---- PublicKey ------------------------------------------------------------------

std::expected<PublicKey, InvalidCryptoData> make_public_key(std::string_view key) { return PublicKey::new_(key); }

std::expected<std::string, InvalidCryptoData> public_key_text(const PublicKey& self) { return self.to_string(); }

std::expected<std::string, InvalidCryptoData> public_key_repr(const PublicKey& self) {
    auto text = self.to_string();
    if (!text) return text;
    return fmt::format("<yelv.PublicKey: {}>", *text);
}

[[maybe_unused]] const MemberGroup& public_key_members =
    members<PyPublicKey>(constructor<&make_public_key>, method<"__bytes__($self)", &key_bytes<PublicKey>>,
                         str<&public_key_text>, repr<&public_key_repr>);

// ---- PrivateKey -----------------------------------------------------------------

std::expected<PrivateKey, InvalidCryptoData> make_private_key(std::string_view key) {
    return PrivateKey::new_(key);
}

// The full key text, which is what str() of a private key is for. The C++ copy
// of the text is wiped once the str holds it.
std::expected<Ref, InvalidCryptoData> private_key_text(const PrivateKey& self) {
    auto text = self.to_string();
    if (!text) return std::unexpected(std::move(text.error()));
    Ref out = Ref::steal(PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), "strict"));
    wipe_secret(text->data(), text->size());
    return out;
}

// Names the key type only: a representation ends up in logs and tracebacks,
// so it never shows the key.
std::string private_key_repr(const PrivateKey& self) {
    return fmt::format("<yelv.PrivateKey: {}>", key_type_debug(self.key_type));
}

std::expected<Ref, InvalidCryptoData> eosio_dev() {
    auto key = PrivateKey::eosio_dev();
    if (!key) return std::unexpected(std::move(key.error()));
    return make<PyPrivateKey>(std::move(*key));
}

[[maybe_unused]] const MemberGroup& private_key_members = members<PyPrivateKey>(
    constructor<&make_private_key>, static_method<"eosio_dev()", &eosio_dev>,
    method<"__bytes__($self)", &key_bytes<PrivateKey>>, str<&private_key_text>, repr<&private_key_repr>);

}  // namespace

}  // namespace yelv::py
