#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_context {

// A glob over one text: '*' matches any run of characters (also none), '?' any one character;
// every other character stands for itself. Used for window and webview labels.
bool glob_match(std::string_view pattern, std::string_view text);

// A glob over path segments: "**" alone in a segment matches any number of segments (also
// none); other segments are globs as above that never cross a '/'.
bool segment_glob_match(const std::vector<std::string>& pattern, const std::vector<std::string>& segments);

// Splits at '/', dropping empty segments.
std::vector<std::string> split_segments(std::string_view text);

// A path pattern of an fs scope entry, for example "**/*", "$RESOURCE" or "$RESOURCE/**".
// "$RESOURCE" at the start stands for the resource directory, taken literally (its own characters
// are never glob characters). Every pattern is matched against all segments of an absolute path,
// so "**/*" admits every path below the root.
class PathPattern {
public:
    // Fails on an empty pattern and on any other "$" variable.
    static std::optional<PathPattern> parse(std::string_view text, const std::filesystem::path& resource_dir);

    // The path must be absolute; it is normalised lexically ("." and ".." segments resolved,
    // repeated separators merged) before it is matched. A relative path matches nothing.
    bool matches(const std::filesystem::path& path) const;
    const std::string& text() const noexcept { return text_; }

private:
    struct Segment {
        std::string text;
        bool literal = false;
    };
    std::string text_;
    std::vector<Segment> segments_;
};

}  // namespace desktop_context
