#pragma once
// Request-target helpers: the path normalisation every request passes first, the two
// percent-decodings of the router, and URL-encoded form pairs.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vadu_server::http {

struct SplitTarget {
    std::string_view path;
    std::string_view query;  // without the "?"
    bool has_query = false;
};

// The path and the query of a request target. An absolute-form target
// ("http://host/path?q") gives its path; "*" and other forms give themselves as the path.
SplitTarget split_target(std::string_view target);

// Trailing slashes removed (unless the path is exactly "/"), every run of slashes merged
// into one, an empty result made "/".
std::string normalize_path(std::string_view path);

// The target with its path normalised and its query kept ("/serial/?x=1" gives
// "/serial?x=1"). Returns the target unchanged when the path needs nothing.
std::string normalize_target(std::string_view target);
// Whether normalize_target gives `target` back unchanged, for a target that starts with "/";
// false for any other.
bool is_normal_target(std::string_view target) noexcept;

// The path as the router sees it: percent-encoded octets decoded, except "%25", "%2F" and
// "%2B" (either hex case), which stay as written; malformed escapes stay as they are; invalid
// UTF-8 becomes U+FFFD.
std::string decode_path_for_matching(std::string_view path);

// Every valid percent escape decoded ("+" stays "+"); invalid UTF-8 becomes U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Whether both decodings above give `text` back unchanged: no "%" and no byte above 0x7F.
bool decodes_to_itself(std::string_view text) noexcept;

// application/x-www-form-urlencoded pairs in order: split at "&", each at its first "=",
// "+" read as a space, then percent-decoded (invalid UTF-8 becomes U+FFFD). Empty parts
// between "&" are skipped.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view body);

}  // namespace vadu_server::http
