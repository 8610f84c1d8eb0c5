#pragma once
// The API token and the bearer check of the REST scope.
//
// The token is 32 random bytes made once per process. Clients hold it as standard base64 with
// padding (44 characters) and send it back as "Authorization: Bearer <text>". The text is
// decoded strictly (standard alphabet, canonical padding, zero trailing bits, no white space)
// and compared in constant time. Neither the token nor the header is ever logged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vadu_server::http {

inline constexpr std::size_t AUTH_TOKEN_SIZE = 32;

class AuthToken {
public:
    explicit AuthToken(std::span<const std::uint8_t, AUTH_TOKEN_SIZE> bytes);
    ~AuthToken();
    AuthToken(const AuthToken&) = delete;
    AuthToken& operator=(const AuthToken&) = delete;

    std::span<const std::uint8_t, AUTH_TOKEN_SIZE> bytes() const noexcept { return bytes_; }
    // Standard base64 with padding: 44 characters, the last one "=".
    std::string to_base64() const;
    // Whether `text` is that encoding, compared in constant time. The strict decoding has
    // one text for the token, so this is the token check of every client that sends it back
    // as it was given (see token_text_matches for the rest).
    bool is_encoding(std::string_view text) const noexcept;

    static constexpr std::size_t ENCODED_SIZE = 44;

private:
    std::array<std::uint8_t, AUTH_TOKEN_SIZE> bytes_{};
    std::array<char, ENCODED_SIZE + 1> encoded_{};  // with the terminating NUL
};

using SharedAuthToken = std::shared_ptr<const AuthToken>;

// Wraps the 32 token bytes for hand-over to server_start.
SharedAuthToken new_auth_token(std::span<const std::uint8_t, AUTH_TOKEN_SIZE> bytes);
// 32 bytes from the system's random source.
SharedAuthToken random_auth_token();

// The token check shared by the bearer scope and the agent WebSocket: the text decodes
// strictly to exactly 32 bytes equal to the token's, compared in constant time.
bool token_text_matches(std::string_view text, const AuthToken& token) noexcept;

// The bearer check of one request, given the value of its first "Authorization" header
// (nullopt when there is none): at least 8 bytes of tab or 0x20..0x7E, "Bearer", one space,
// then the token text (everything after that first space).
bool bearer_check(std::optional<std::string_view> authorization, const AuthToken& token) noexcept;

}  // namespace vadu_server::http
