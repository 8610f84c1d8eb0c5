/*
 * Turns raw request targets, paths and form bodies into the forms used for routing and reading.
 * Normalising works on text that is still encoded: the target is split, slashes are merged in the
 * path alone, and the query is put back byte for byte. Both percent-decodings run one shared loop
 * and differ in which decoded bytes stay escaped; form parsing builds on the one that keeps none.
 * The functions share no state, and the views split_target returns point into the caller's text or
 * to a literal "/".
 */
#include "http/uri.hpp"

#include "text/text.hpp"

namespace vadu_server::http {

namespace {

int hex(char c) noexcept { return text::hex_value(static_cast<unsigned char>(c)); }

// Decodes escapes into raw bytes; `keep` decides which decoded bytes stay escaped.
template <class Keep>
std::string decode_escapes(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    // One pass, and decoded output is never scanned again: with nothing kept, "%2541" becomes
    // "%41", not "A".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text, so a cut-off "%4" at the end is copied as it
        // stands.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hex(text[i + 1]);
            const int lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                const auto byte = static_cast<unsigned char>(hi * 16 + lo);
                if (keep(byte)) {
                    out.append(text.substr(i, 3));
                } else {
                    out += static_cast<char>(byte);
                }
                i += 2;
                continue;
            }
        }
        out += c;
    }
    // Repaired only once everything is decoded, since one character may span several escapes:
    // "%C3%A9" is valid as a pair, but neither byte is alone.
    return text::utf8_lossy(out);
}

}  // namespace

SplitTarget split_target(std::string_view target) {
    std::string_view rest = target;
    if (!rest.empty() && rest.front() != '/') {
        const auto scheme = rest.find("://");
        if (scheme != std::string_view::npos) {
            const auto slash = rest.find('/', scheme + 3);
            const auto q = rest.find('?', scheme + 3);
            if (slash == std::string_view::npos || (q != std::string_view::npos && q < slash)) {
                // No path: "http://host" or "http://host?x".
                SplitTarget t{"/", {}, false};
                if (q != std::string_view::npos) {
                    t.query = rest.substr(q + 1);
                    t.has_query = true;
                }
                return t;
            }
            rest = rest.substr(slash);
        }
    }
    SplitTarget t;
    const auto q = rest.find('?');
    if (q == std::string_view::npos) {
        t.path = rest;
    } else {
        t.path = rest.substr(0, q);
        t.query = rest.substr(q + 1);
        t.has_query = true;
    }
    return t;
}

std::string normalize_path(std::string_view path) {
    if (path == "/") return std::string(path);
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    while (!out.empty() && out.back() == '/') out.pop_back();
    // A path of slashes alone merges to "/" and then loses that one too.
    if (out.empty()) out = "/";
    return out;
}

std::string normalize_target(std::string_view target) {
    const SplitTarget t = split_target(target);
    std::string out = normalize_path(t.path);
    if (t.has_query) {
        out += '?';
        out.append(t.query);
    }
    return out;
}

bool is_normal_target(std::string_view target) noexcept {
    // split_target keeps a target that starts with "/" as it is; normalize_path changes a
    // path other than "/" only when it holds "//" or ends with "/".
    if (target.empty() || target.front() != '/') return false;
    const std::string_view path = target.substr(0, target.find('?'));
    return path == "/" || (path.back() != '/' && path.find("//") == std::string_view::npos);
}

bool decodes_to_itself(std::string_view text) noexcept {
    for (const char c : text) {
        if (c == '%' || static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string decode_path_for_matching(std::string_view path) {
    // A decoded "%2F" would split one segment in two, and a decoded "%25" could form a new escape
    // with the characters after it.
    return decode_escapes(path, [](unsigned char b) { return b == '%' || b == '/' || b == '+'; });
}

std::string percent_decode_lossy(std::string_view text) {
    return decode_escapes(text, [](unsigned char) { return false; });
}

std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    auto decode = [](std::string_view part) {
        std::string spaced(part);
        // Must precede the percent-decoding, or an escaped plus would turn into a space as well:
        // "a+b%2Bc" gives "a b+c".
        for (char& c : spaced) {
            if (c == '+') c = ' ';
        }
        return percent_decode_lossy(spaced);
    };
    std::size_t start = 0;
    // A start equal to the size is still a valid, empty part, as after a trailing "&"; the last
    // part sets start to size + 1, which ends the loop.
    while (start <= body.size()) {
        auto amp = body.find('&', start);
        if (amp == std::string_view::npos) amp = body.size();
        const std::string_view part = body.substr(start, amp - start);
        if (!part.empty()) {
            const auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                pairs.emplace_back(decode(part), std::string());
            } else {
                pairs.emplace_back(decode(part.substr(0, eq)), decode(part.substr(eq + 1)));
            }
        }
        start = amp + 1;
    }
    return pairs;
}

}  // namespace vadu_server::http
