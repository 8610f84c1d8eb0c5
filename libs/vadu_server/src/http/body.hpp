#pragma once
// Reading request bodies: which routes take which body, the size limits, the streaming
// decode with its cap, and the readers of the decoded bytes.
//
// The eight write routes take a RequestValue as JSON or as a URL-encoded form, at most
// 262,144 bytes; the cfg uploads and the general message take JSON only, at most 2,097,152
// bytes. Limits apply to the declared length, to the bytes as sent and to the decoded bytes.
// Every other route ignores a body. All failures are plain-text answers (400 or 413).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "errors/result.hpp"
#include "http/content_coding.hpp"
#include "http/json_reader.hpp"
#include "http/response.hpp"

namespace vadu_server::http {

inline constexpr std::size_t VALUE_BODY_LIMIT = 262'144;
inline constexpr std::size_t JSON_BODY_LIMIT = 2'097'152;

enum class BodyShape : std::uint8_t {
    None,            // no body; one that is sent is ignored
    Value,           // RequestValue of `kind`, JSON or form
    JsonText,        // RequestValue with a text, JSON only (cfg uploads)
    GeneralMessage,  // GeneralMessageData, JSON only
};

// A route's body rules: the column of its row in the route table (routes.def).
struct BodyRules {
    BodyShape shape = BodyShape::None;
    ValueKind kind = ValueKind::Word;
    std::size_t limit = 0;
    constexpr bool json_only() const noexcept {
        return shape == BodyShape::JsonText || shape == BodyShape::GeneralMessage;
    }
};

inline constexpr BodyRules NO_BODY{};
inline constexpr BodyRules WORD_BODY{BodyShape::Value, ValueKind::Word, VALUE_BODY_LIMIT};
inline constexpr BodyRules FLAG_BODY{BodyShape::Value, ValueKind::Flag, VALUE_BODY_LIMIT};
inline constexpr BodyRules WORDS_BODY{BodyShape::Value, ValueKind::Words, VALUE_BODY_LIMIT};
inline constexpr BodyRules TEXT_BODY{BodyShape::Value, ValueKind::Text, VALUE_BODY_LIMIT};
inline constexpr BodyRules CFG_BODY{BodyShape::JsonText, ValueKind::Text, JSON_BODY_LIMIT};
inline constexpr BodyRules MESSAGE_BODY{BodyShape::GeneralMessage, ValueKind::Word, JSON_BODY_LIMIT};

using BodyValue = std::variant<std::monostate, DataValue, GeneralMessageData>;

// The 413 for a declared Content-Length above the route's limit, before anything is read.
std::optional<Response> check_declared_length(const BodyRules& rules, std::uint64_t content_length);

// Collects a body as it arrives: decodes it with its content coding and stops at the cap.
class BodyCollector {
public:
    BodyCollector(const BodyRules& rules, ContentCoding coding);

    // An error answer as soon as the body cannot be taken any further.
    std::optional<Response> feed(std::span<const std::uint8_t> bytes);
    // The body is complete.
    std::optional<Response> finish();
    // The body broke off (the connection ended or the framing was invalid).
    Response broken(std::string_view cause) const;

    std::string& decoded() noexcept { return decoded_; }

private:
    Response too_large() const;
    Response undecodable() const;

    BodyRules rules_;
    std::unique_ptr<ContentDecoder> decoder_;
    std::string decoded_;
    std::size_t raw_ = 0;
};

// Whether a Content-Type value names JSON: subtype "json" or a "+json" suffix (parameters
// ignored, any letter case).
bool is_json_content_type(std::string_view content_type) noexcept;
// Whether it is "application/x-www-form-urlencoded" (parameters ignored, any letter case).
bool is_form_content_type(std::string_view content_type) noexcept;

// Reads the decoded body by the route's shape; nullopt content type when the header is absent.
errors::Result<BodyValue, Response> read_body(const BodyRules& rules, std::optional<std::string_view> content_type,
                                              std::string_view body);

}  // namespace vadu_server::http
