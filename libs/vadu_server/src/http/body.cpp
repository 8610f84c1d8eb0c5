/*
 * Turns a request body into a typed value or into the plain-text error that answers the request.
 * The declared length is checked first, then BodyCollector counts and decodes the bytes as they
 * arrive, and read_body() parses the decoded text by the route's shape. The stages share
 * BodyRules, whose limit caps the declared, the sent and the decoded size. JSON-only routes word
 * some errors differently from routes that also take a form. An optional Response means failure
 * when it holds a value and permission to go on when it is empty.
 */
#include "http/body.hpp"

#include <fmt/format.h>

#include "text/text.hpp"
#include "http/uri.hpp"

namespace vadu_server::http {

namespace {

constexpr std::string_view kPayloadPrefix = "Error that occur during reading payload: ";

// Without a semicolon find() gives npos, and substr() then takes the whole value.
std::string_view essence(std::string_view v) noexcept { return text::trim_blanks(v.substr(0, v.find(';'))); }

Response content_type_error() { return plain_text(Status::bad_request, "Content type error"); }

Response json_error(const JsonReadError& e, std::string_view text) {
    return plain_text(Status::bad_request, "Json deserialize error: " + describe_json_error(e, text));
}

// The RequestValue of a form body, or nullopt when the form does not give one.
std::optional<DataValue> read_form(ValueKind kind, std::string_view body) {
    // A form gives one data value, so a word list can only come as JSON.
    if (kind == ValueKind::Words) return std::nullopt;
    std::optional<std::string> data;
    for (auto& [key, value] : parse_form_pairs(body)) {
        // Other keys are skipped, so "x=1&data=5" reads as 5.
        if (key != "data") continue;
        if (data) return std::nullopt;  // given twice
        data = std::move(value);
    }
    if (!data) return std::nullopt;
    DataValue v;
    v.kind = kind;
    switch (kind) {
        case ValueKind::Word: {
            auto n = text::parse_unsigned<std::uint16_t>(*data);
            if (!n) return std::nullopt;
            v.word = *n;
            break;
        }
        case ValueKind::Flag:
            // Only these two lower-case spellings count; "1" or "True" makes the form unreadable.
            if (*data == "true") v.flag = true;
            else if (*data == "false") v.flag = false;
            else return std::nullopt;
            break;
        case ValueKind::Text:
            v.text = std::move(*data);
            break;
        case ValueKind::Words:
            return std::nullopt;
    }
    return v;
}

}  // namespace

std::optional<Response> check_declared_length(const BodyRules& rules, std::uint64_t content_length) {
    // The limit itself still passes: with 262,144 a declared 262,144 goes on and 262,145 gets the
    // 413.
    if (rules.shape == BodyShape::None || content_length <= rules.limit) return std::nullopt;
    if (rules.json_only()) {
        return plain_text(Status::payload_too_large,
                          fmt::format("JSON payload ({} bytes) is larger than allowed (limit: {} bytes).",
                                      content_length, rules.limit));
    }
    return plain_text(Status::payload_too_large, "payload reached size limit");
}

BodyCollector::BodyCollector(const BodyRules& rules, ContentCoding coding)
    : rules_(rules), decoder_(make_content_decoder(coding)) {}

Response BodyCollector::too_large() const {
    if (rules_.json_only()) {
        return plain_text(Status::payload_too_large,
                          fmt::format("JSON payload has exceeded limit ({} bytes).", rules_.limit));
    }
    return plain_text(Status::payload_too_large, "payload reached size limit");
}

Response BodyCollector::undecodable() const {
    // JSON-only routes put a fixed prefix before the cause; the others give the cause alone.
    std::string text = rules_.json_only() ? std::string(kPayloadPrefix) : std::string();
    text += "can not decode content-encoding";
    return plain_text(Status::bad_request, std::move(text));
}

Response BodyCollector::broken(std::string_view cause) const {
    std::string text = rules_.json_only() ? std::string(kPayloadPrefix) : std::string();
    text += "payload reached EOF before completing: ";
    text.append(cause);
    return plain_text(Status::bad_request, std::move(text));
}

std::optional<Response> BodyCollector::feed(std::span<const std::uint8_t> bytes) {
    // raw_ counts the bytes as sent over all calls and is checked before decoding. The decoder
    // gets the same limit for decoded_, so a small compressed body that expands past it is stopped
    // too.
    raw_ += bytes.size();
    if (raw_ > rules_.limit) return too_large();
    switch (decoder_->feed(bytes, decoded_, rules_.limit)) {
        case DecodeStatus::Ok:
            return std::nullopt;
        case DecodeStatus::TooLarge:
            return too_large();
        case DecodeStatus::Corrupt:
            return undecodable();
    }
    return std::nullopt;
}

std::optional<Response> BodyCollector::finish() {
    // The end of the data can still fail in the decoder, so its status is answered like that of a
    // chunk.
    switch (decoder_->finish(decoded_, rules_.limit)) {
        case DecodeStatus::Ok:
            return std::nullopt;
        case DecodeStatus::TooLarge:
            return too_large();
        case DecodeStatus::Corrupt:
            return undecodable();
    }
    return std::nullopt;
}

bool is_json_content_type(std::string_view content_type) noexcept {
    const std::string_view e = essence(content_type);
    const auto slash = e.find('/');
    // Both sides of the slash must be present: "/json" and "application/" are refused.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == e.size()) return false;
    const std::string_view subtype = e.substr(slash + 1);
    if (subtype.find('/') != std::string_view::npos) return false;
    // The size test keeps a bare "+json" out and guards the substr() offset;
    // "application/problem+json" passes on its last five characters.
    return text::ascii_iequals(subtype, "json") ||
           (subtype.size() > 5 && text::ascii_iequals(subtype.substr(subtype.size() - 5), "+json"));
}

bool is_form_content_type(std::string_view content_type) noexcept {
    return text::ascii_iequals(essence(content_type), "application/x-www-form-urlencoded");
}

errors::Result<BodyValue, Response> read_body(const BodyRules& rules, std::optional<std::string_view> content_type,
                                              std::string_view body) {
    switch (rules.shape) {
        case BodyShape::None:
            return BodyValue{};
        case BodyShape::Value: {
            // A JSON content type settles the matter: if the JSON cannot be read, its error is the
            // answer and the form is not tried.
            if (content_type && is_json_content_type(*content_type)) {
                auto r = read_request_value(body, rules.kind);
                if (!r.value) return errors::err(json_error(r.error, body));
                return BodyValue{std::move(*r.value)};
            }
            // Not JSON: the form is the second try, and its failure answers the JSON try's error.
            if (content_type && is_form_content_type(*content_type)) {
                // A form that read_form() refuses falls through to the content type error, with no
                // detail on what was wrong.
                if (auto v = read_form(rules.kind, body)) return BodyValue{std::move(*v)};
            }
            return errors::err(content_type_error());
        }
        case BodyShape::JsonText: {
            if (!content_type || !is_json_content_type(*content_type)) return errors::err(content_type_error());
            // The kind is fixed to Text here; rules.kind is not consulted.
            auto r = read_request_value(body, ValueKind::Text);
            if (!r.value) return errors::err(json_error(r.error, body));
            return BodyValue{std::move(*r.value)};
        }
        case BodyShape::GeneralMessage: {
            if (!content_type || !is_json_content_type(*content_type)) return errors::err(content_type_error());
            auto r = read_general_message(body);
            if (!r.value) return errors::err(json_error(r.error, body));
            return BodyValue{std::move(*r.value)};
        }
    }
    return BodyValue{};
}

}  // namespace vadu_server::http
