/*
 * Turns a byte string into one complete compressed body in any of four content codings, and gives
 * the header token that names each. Brotli and Zstandard go through their one-shot calls, while
 * gzip and deflate share one zlib stream. Each path sizes the buffer for the worst case, encodes,
 * then shrinks it to the bytes written.
 */
#pragma once
// Encoders for the request-body codings the server decodes (test side only).

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace http_test {

enum class Coding { Gzip, Deflate, Brotli, Zstd };

inline const char* coding_name(Coding c) {
    switch (c) {
        case Coding::Gzip:
            return "gzip";
        case Coding::Deflate:
            return "deflate";
        case Coding::Brotli:
            return "br";
        case Coding::Zstd:
            return "zstd";
    }
    return "";
}

inline std::string compress(Coding c, std::string_view in) {
    std::string out;
    if (c == Coding::Brotli) {
        out.resize(BrotliEncoderMaxCompressedSize(in.size()) + 64);
        std::size_t n = out.size();
        if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                   reinterpret_cast<const std::uint8_t*>(in.data()), &n,
                                   reinterpret_cast<std::uint8_t*>(out.data()))) {
            throw std::runtime_error("brotli");
        }
        out.resize(n);
        return out;
    }
    if (c == Coding::Zstd) {
        out.resize(ZSTD_compressBound(in.size()));
        const std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
        if (ZSTD_isError(n)) throw std::runtime_error("zstd");
        out.resize(n);
        return out;
    }
    z_stream z{};
    // 15 window bits give the zlib wrapper, which is what HTTP calls deflate; 16 more, 31, give
    // the gzip header and trailer.
    if (deflateInit2(&z, 6, Z_DEFLATED, c == Coding::Gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib");
    }
    out.resize(deflateBound(&z, in.size()) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // The buffer holds at least deflateBound bytes, so a single Z_FINISH call can write the whole
    // stream.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace http_test
