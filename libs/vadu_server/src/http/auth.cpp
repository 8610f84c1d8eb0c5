/*
 * Keeps the bearer token as raw bytes and as base64 text, and checks Authorization values against
 * it. bearer_check() tries the exact text first and otherwise decodes the candidate and compares
 * bytes. Token contents are compared with sodium_memcmp, whose time does not depend on where they
 * differ. The token's own arrays and the temporary byte buffers here are zeroed after use.
 */
#include "vadu_server/http/auth.hpp"

#include <algorithm>
#include <array>

#include <sodium.h>

namespace vadu_server::http {

// The sodium macro counts the terminating NUL and ENCODED_SIZE does not.
static_assert(AuthToken::ENCODED_SIZE + 1 ==
              sodium_base64_ENCODED_LEN(AUTH_TOKEN_SIZE, sodium_base64_VARIANT_ORIGINAL));

AuthToken::AuthToken(std::span<const std::uint8_t, AUTH_TOKEN_SIZE> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    sodium_bin2base64(encoded_.data(), encoded_.size(), bytes_.data(), bytes_.size(), sodium_base64_VARIANT_ORIGINAL);
}

AuthToken::~AuthToken() {
    sodium_memzero(bytes_.data(), bytes_.size());
    sodium_memzero(encoded_.data(), encoded_.size());
}

std::string AuthToken::to_base64() const { return std::string(encoded_.data(), ENCODED_SIZE); }

bool AuthToken::is_encoding(std::string_view text) const noexcept {
    // The size test comes first because sodium_memcmp reads ENCODED_SIZE bytes from both sides.
    return text.size() == ENCODED_SIZE && sodium_memcmp(text.data(), encoded_.data(), ENCODED_SIZE) == 0;
}

SharedAuthToken new_auth_token(std::span<const std::uint8_t, AUTH_TOKEN_SIZE> bytes) {
    return std::make_shared<const AuthToken>(bytes);
}

SharedAuthToken random_auth_token() {
    if (sodium_init() < 0) std::abort();  // no random source: nothing can run safely
    std::array<std::uint8_t, AUTH_TOKEN_SIZE> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    auto token = new_auth_token(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return token;
}

bool token_text_matches(std::string_view text, const AuthToken& token) noexcept {
    // Decoded on the stack: a text longer than a token's encoding is never the token, and a
    // value that does not fit the buffer fails to decode.
    constexpr std::size_t encoded = sodium_base64_ENCODED_LEN(AUTH_TOKEN_SIZE, sodium_base64_VARIANT_ORIGINAL) - 1;
    if (text.size() != encoded) return false;
    // Base64 text of this length decodes to at most two bytes more than a token, so it fits; the
    // size test below then refuses the surplus.
    std::array<std::uint8_t, AUTH_TOKEN_SIZE + 3> decoded{};
    std::size_t size = 0;
    const bool ok = sodium_base642bin(decoded.data(), decoded.size(), text.data(), text.size(), nullptr, &size, nullptr,
                                      sodium_base64_VARIANT_ORIGINAL) == 0;
    const bool equal =
        ok && size == AUTH_TOKEN_SIZE && sodium_memcmp(decoded.data(), token.bytes().data(), AUTH_TOKEN_SIZE) == 0;
    sodium_memzero(decoded.data(), decoded.size());
    return equal;
}

bool bearer_check(std::optional<std::string_view> authorization, const AuthToken& token) noexcept {
    if (!authorization) return false;
    const std::string_view value = *authorization;
    // "Bearer " is seven characters, so eight is the least that leaves any token text.
    if (value.size() < 8) return false;
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    const auto space = value.find(' ');
    if (space == std::string_view::npos) return false;
    if (value.substr(0, space) != "Bearer") return false;
    // Only the first space separates; a second one stays in the text, which then fails both
    // checks.
    const std::string_view text = value.substr(space + 1);
    return token.is_encoding(text) || token_text_matches(text, token);
}

}  // namespace vadu_server::http
