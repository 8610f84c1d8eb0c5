#include "vadu_server/http/auth.hpp"

#include <algorithm>

#include <sodium.h>

namespace vadu_server::http {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int symbol_value(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

AuthToken::AuthToken(std::span<const std::uint8_t, AUTH_TOKEN_SIZE> bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

AuthToken::~AuthToken() { sodium_memzero(bytes_.data(), bytes_.size()); }

std::string AuthToken::to_base64() const { return base64_encode(bytes_); }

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

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t symbols = last ? 4 - pad : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int s = 0;
            if (k < symbols) {
                s = symbol_value(text[i + k]);
                if (s < 0) return std::nullopt;
            }
            v = (v << 6) | static_cast<std::uint32_t>(s);
        }
        if (symbols == 2) {
            if ((v & 0xFFFF) != 0) return std::nullopt;  // unused bits of the last symbol
            out.push_back(static_cast<std::uint8_t>(v >> 16));
        } else if (symbols == 3) {
            if ((v & 0xFF) != 0) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(v >> 16));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        } else {
            out.push_back(static_cast<std::uint8_t>(v >> 16));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

bool token_text_matches(std::string_view text, const AuthToken& token) noexcept {
    try {
        auto decoded = base64_decode_strict(text);
        if (!decoded || decoded->size() != AUTH_TOKEN_SIZE) return false;
        const bool equal = sodium_memcmp(decoded->data(), token.bytes().data(), AUTH_TOKEN_SIZE) == 0;
        sodium_memzero(decoded->data(), decoded->size());
        return equal;
    } catch (...) {
        return false;
    }
}

bool bearer_check(std::optional<std::string_view> authorization, const AuthToken& token) noexcept {
    if (!authorization) return false;
    const std::string_view value = *authorization;
    if (value.size() < 8) return false;
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
    }
    const auto space = value.find(' ');
    if (space == std::string_view::npos) return false;
    if (value.substr(0, space) != "Bearer") return false;
    return token_text_matches(value.substr(space + 1), token);
}

}  // namespace vadu_server::http
