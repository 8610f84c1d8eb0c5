/*
 * Builds the plumbing's responses; they all go through make_response(), so version, content type
 * and length are set in one place.
 */
#include "http/response.hpp"

#include <nlohmann/json.hpp>

#include "text/json_text.hpp"

namespace vadu_server::http {

Response make_response(Status status, std::string body, std::string_view content_type) {
    Response res{status, 11};
    // An empty type leaves the header out, as in the bare 401 and 404 answers.
    if (!content_type.empty()) res.set(beast_http::field::content_type, content_type);
    res.body() = std::move(body);
    // Computes Content-Length from the body, so it has to follow the assignment.
    res.prepare_payload();
    return res;
}

Response plain_text(Status status, std::string text) { return make_response(status, std::move(text), TEXT_PLAIN); }

Response json_response(Status status, std::string json_text) {
    return make_response(status, std::move(json_text), APPLICATION_JSON);
}

std::string json_string(std::string_view text) { return text::json_text(nlohmann::json(std::string(text))); }

Response unauthorized() {
    Response res = make_response(Status::unauthorized);
    res.set(beast_http::field::www_authenticate, "Bearer");
    return res;
}

Response no_route() { return make_response(Status::not_found); }

}  // namespace vadu_server::http
