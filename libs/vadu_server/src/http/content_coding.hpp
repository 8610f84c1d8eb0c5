#pragma once
// Streaming decoders of request-body content codings, with an output cap.
//
// "br", "gzip" (also "x-gzip"), "deflate" (the zlib format) and "zstd" are decoded; no header
// and "identity" leave the body as sent. A coding this server does not know also passes the
// body through unchanged: the reading of the body then fails or succeeds on the bytes as sent.
// Output is produced in small steps and the decoder stops as soon as the cap is passed, so a
// small compressed body never expands past the cap in memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vadu_server::http {

enum class ContentCoding : std::uint8_t { Identity, Brotli, Gzip, Deflate, Zstd };

// The coding named by a Content-Encoding value (trimmed, any letter case); Identity for an
// empty, "identity" or unknown value.
ContentCoding content_coding_of(std::string_view header_value);

enum class DecodeStatus : std::uint8_t {
    Ok,
    TooLarge,  // the output passed the cap
    Corrupt,   // the input is not a valid stream of its coding
};

class ContentDecoder {
public:
    virtual ~ContentDecoder() = default;
    // Decodes `in`, appending to `out`; TooLarge as soon as out.size() passes `cap`.
    virtual DecodeStatus feed(std::span<const std::uint8_t> in, std::string& out, std::size_t cap) = 0;
    // The input has ended: Corrupt when the stream was cut short.
    virtual DecodeStatus finish(std::string& out, std::size_t cap) = 0;
};

std::unique_ptr<ContentDecoder> make_content_decoder(ContentCoding coding);

}  // namespace vadu_server::http
