#include "apiclient.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "module.hpp"
#include "util.hpp"
#include "waiting.hpp"

namespace yelv::py {

namespace {

using Handle = std::shared_ptr<api::APIClient>;

// Endpoints of the preset clients: a node on this machine, and public API
// nodes of the Vaulta main network and of the Jungle 4 test network.
constexpr const char* kLocalEndpoint = "http://127.0.0.1:8888";
// The public endpoints are build-time settings (CMake cache variables).
constexpr const char* kVaultaEndpoint = YELV_VAULTA_ENDPOINT;
constexpr const char* kJungleEndpoint = YELV_JUNGLE_ENDPOINT;

constexpr std::string_view kHttpErrorPrefix = "HTTP error: ";
constexpr std::string_view kJsonErrorPrefix = "JSON error: ";
constexpr std::string_view kPathErrorPrefix = "Path error: ";

// A failed request: the error's own message (not its sources) after a prefix
// that names the kind; a reply that is not JSON, or a path that would leave the
// endpoint, is a ValueError.
std::nullptr_t raise_http_error(const api::HttpError& error) {
    const bool json_error = error.is<api::HttpError::JsonError>();
    const bool path_error = error.is<api::HttpError::PathError>();
    std::string text(json_error ? kJsonErrorPrefix : path_error ? kPathErrorPrefix : kHttpErrorPrefix);
    text += error.message();
    return raise_text(json_error || path_error ? PyExc_ValueError : PyExc_RuntimeError, text);
}

// The reply of a request made while waiting (the interpreter lock released).
std::expected<Ref, Raised> reply(std::expected<std::expected<json::Value, api::HttpError>, Raised> waited) {
    if (!waited) return std::unexpected(Raised{});
    auto& result = *waited;
    if (!result) {
        raise_http_error(result.error());
        return std::unexpected(Raised{});
    }
    Ref object = from_json(*result);
    if (!object) return std::unexpected(Raised{});
    return object;
}

// Params without a JSON form: the converter's exception becomes a ValueError
// with its text, caused by it.
std::unexpected<Raised> params_error() {
    Ref original = take_exception();
    if (!original) return std::unexpected(Raised{});
    Ref text = Ref::steal(PyObject_Str(original.get()));
    if (!text) return std::unexpected(Raised{});
    Ref error = Ref::steal(PyObject_CallOneArg(PyExc_ValueError, text.get()));
    if (!error) return std::unexpected(Raised{});
    PyException_SetCause(error.get(), original.release());
    PyErr_SetObject(PyExc_ValueError, error.get());
    return std::unexpected(Raised{});
}

Handle make_client(std::string_view endpoint) { return api::APIClient::new_(endpoint); }

std::expected<Ref, Raised> client_get(const Handle& self, std::string_view path) {
    return reply(while_waiting([&] { return self->get(path); }));
}

std::expected<Ref, Raised> client_call(const Handle& self, std::string_view path, PyObject* params) {
    auto body = to_json(params);
    if (!body) return params_error();  // nothing is sent
    return reply(while_waiting([&] { return self->call(path, *body); }));
}

std::string client_text(const Handle& self) { return fmt::format("<yelv.api.APIClient: {}>", self->endpoint()); }

[[maybe_unused]] const MemberGroup& client_members =
    members<PyAPIClient>(constructor<&make_client>, method<"get($self, path)", &client_get>,
                         method<"call($self, path, params)", &client_call>, str<&client_text>, repr<&client_text>);

// Calls yelv.api.APIClient with the endpoint and adds the client to the module.
int add_preset(PyObject* module, const char* name, const char* endpoint) {
    Ref api = Ref::steal(PyObject_GetAttrString(module, "api"));
    if (!api) return -1;
    Ref type = Ref::steal(PyObject_GetAttrString(api.get(), "APIClient"));
    if (!type) return -1;
    Ref argument = Ref::steal(PyUnicode_FromString(endpoint));
    if (!argument) return -1;
    Ref client = Ref::steal(PyObject_CallOneArg(type.get(), argument.get()));
    if (!client) return -1;
    return add_attribute(module, name, client.get());
}

}  // namespace

int add_local_client(PyObject* module) { return add_preset(module, "local", kLocalEndpoint); }
int add_vaulta_client(PyObject* module) { return add_preset(module, "vaulta", kVaultaEndpoint); }
int add_jungle_client(PyObject* module) { return add_preset(module, "jungle", kJungleEndpoint); }

}  // namespace yelv::py
