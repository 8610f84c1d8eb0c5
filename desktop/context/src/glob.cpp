/*
 * Matches labels character by character and paths segment by segment. Paths and patterns are both
 * split at '/', and a shared table-based matcher handles "**", calling glob_match for ordinary
 * segments. PathPattern puts the resource directory's segments, marked literal, before the rest of
 * its pattern, so matching needs no substitution later.
 */
#include "desktop_context/glob.hpp"

namespace desktop_context {

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy matching with one remembered star: linear for the patterns we have, never
    // exponential.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // '*' is excluded here so that a star in the text cannot use up a pattern star as an
        // ordinary character.
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching resumes after it.
            // "a*bc" on "abbc" fails at the second 'b', then restarts there and matches. Earlier
            // stars never need another try.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

// Dynamic programming over (pattern segment, path segment): O(p * s) whatever the pattern.
template <typename IsAny, typename Matches>
bool match_segments(std::size_t np, std::size_t ns, IsAny is_any, Matches matches) {
    // row[j]: pattern[0, i) matches segments[0, j)
    std::vector<char> row(ns + 1, 0), next(ns + 1, 0);
    row[0] = 1;
    for (std::size_t i = 0; i < np; ++i) {
        const bool any = is_any(i);
        // After the swap next holds an older row; clearing it also leaves next[0] at 0 for a
        // segment other than "**", which cannot match nothing.
        next.assign(ns + 1, 0);
        for (std::size_t j = 0; j <= ns; ++j) {
            if (any) {
                next[j] = row[j] || (j > 0 && next[j - 1]);
            } else if (j > 0) {
                next[j] = row[j - 1] && matches(i, j - 1);
            }
        }
        row.swap(next);
    }
    return row[ns] != 0;
}

}  // namespace

bool segment_glob_match(const std::vector<std::string>& pattern, const std::vector<std::string>& segments) {
    return match_segments(
        pattern.size(), segments.size(), [&](std::size_t i) { return pattern[i] == "**"; },
        [&](std::size_t i, std::size_t j) { return glob_match(pattern[i], segments[j]); });
}

std::vector<std::string> split_segments(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<PathPattern> PathPattern::parse(std::string_view text, const std::filesystem::path& resource_dir) {
    if (text.empty()) return std::nullopt;
    PathPattern out;
    out.text_ = std::string(text);
    std::string_view rest = text;
    if (text.front() == '$') {
        constexpr std::string_view var = "$RESOURCE";
        if (!text.starts_with(var) || (text.size() > var.size() && text[var.size()] != '/')) return std::nullopt;
        if (!resource_dir.is_absolute()) return std::nullopt;
        // Literal segments are compared for equality, so a directory named "a*b" admits only
        // itself.
        for (auto& seg : split_segments(resource_dir.lexically_normal().generic_string())) {
            out.segments_.push_back({std::move(seg), true});
        }
        rest = text.substr(var.size());
    }
    for (auto& seg : split_segments(rest)) {
        // matches normalises its path first, so such a segment could never match.
        if (seg == "." || seg == "..") return std::nullopt;
        out.segments_.push_back({std::move(seg), false});
    }
    return out;
}

bool PathPattern::matches(const std::filesystem::path& path) const {
    if (!path.is_absolute()) return false;
    // Lexical only: "/a/../b" is matched as "/b", and symbolic links are not followed.
    const auto segs = split_segments(path.lexically_normal().generic_string());
    return match_segments(
        segments_.size(), segs.size(),
        [&](std::size_t i) { return !segments_[i].literal && segments_[i].text == "**"; },
        [&](std::size_t i, std::size_t j) {
            return segments_[i].literal ? segments_[i].text == segs[j] : glob_match(segments_[i].text, segs[j]);
        });
}

}  // namespace desktop_context
