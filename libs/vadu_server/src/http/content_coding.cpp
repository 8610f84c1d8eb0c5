/*
 * Decodes request or other bodies by content coding, piece by piece and under a size limit.
 * content_coding_of turns a header value into a ContentCoding, and make_content_decoder turns that
 * into a decoder with its own stream state. The caller passes the pieces to feed in order, which
 * appends decoded bytes to `out`, and calls finish after the last one to learn whether the
 * compressed stream was complete. `cap` bounds the whole of `out`, not what one call adds, so the
 * same string has to be passed throughout.
 */
#include "http/content_coding.hpp"

#include <array>

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include "text/text.hpp"

namespace vadu_server::http {

namespace {

// Output is produced in steps of this size and checked against the cap after each, so a small
// input that expands enormously is stopped within one step of the limit.
constexpr std::size_t kStep = 16 * 1024;

class IdentityDecoder final : public ContentDecoder {
public:
    DecodeStatus feed(std::span<const std::uint8_t> in, std::string& out, std::size_t cap) override {
        // The piece is taken whole or not at all: with cap 10 and 8 bytes in `out`, 2 more fit,
        // while 3 give TooLarge and leave `out` at 8.
        if (out.size() + in.size() > cap) return DecodeStatus::TooLarge;
        out.append(reinterpret_cast<const char*>(in.data()), in.size());
        return DecodeStatus::Ok;
    }
    DecodeStatus finish(std::string&, std::size_t) override { return DecodeStatus::Ok; }
};

// Serves both gzip and deflate; the window bits given to the constructor choose the wrapper that
// zlib expects.
class ZlibDecoder final : public ContentDecoder {
public:
    explicit ZlibDecoder(int window_bits) { ok_ = inflateInit2(&z_, window_bits) == Z_OK; }
    ~ZlibDecoder() override {
        // Only a stream that inflateInit2 set up has state to release.
        if (ok_) inflateEnd(&z_);
    }

    DecodeStatus feed(std::span<const std::uint8_t> in, std::string& out, std::size_t cap) override {
        if (!ok_) return DecodeStatus::Corrupt;
        if (in.empty()) return DecodeStatus::Ok;
        if (ended_) return DecodeStatus::Corrupt;  // bytes after the end of the stream
        // The cast is for zlib's non-const field; inflate only reads the input.
        z_.next_in = const_cast<Bytef*>(in.data());
        z_.avail_in = static_cast<uInt>(in.size());
        any_input_ = true;
        std::array<std::uint8_t, kStep> buf;
        for (;;) {
            z_.next_out = buf.data();
            z_.avail_out = static_cast<uInt>(buf.size());
            const int rc = inflate(&z_, Z_NO_FLUSH);
            const std::size_t produced = buf.size() - z_.avail_out;
            // Checked before the append, so `out` never grows past the cap; steps appended earlier
            // stay in it.
            if (out.size() + produced > cap) return DecodeStatus::TooLarge;
            out.append(reinterpret_cast<const char*>(buf.data()), produced);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                // Input left over behind the end marker is refused, and so is a second gzip
                // member.
                return z_.avail_in == 0 ? DecodeStatus::Ok : DecodeStatus::Corrupt;
            }
            // Z_BUF_ERROR only says that no progress was possible and the stream can go on; any
            // other code here, such as a demand for a preset dictionary, ends the decoding.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return DecodeStatus::Corrupt;
            // A full buffer may mean that more output is waiting even with the input used up. If
            // one piece expands to 40000 bytes, the rounds yield 16384, 16384 and 7232, and only
            // the last leaves room and ends the loop.
            if (z_.avail_in == 0 && z_.avail_out != 0) break;  // all input taken, nothing held back
            if (rc == Z_BUF_ERROR && produced == 0) break;
        }
        return DecodeStatus::Ok;
    }

    DecodeStatus finish(std::string&, std::size_t) override {
        if (!any_input_) return DecodeStatus::Ok;  // an empty body stays empty
        // Input that stops before the end marker fed without an error all along; the truncation
        // shows only here.
        return ok_ && ended_ ? DecodeStatus::Ok : DecodeStatus::Corrupt;
    }

private:
    // Zeroed so that inflateInit2 finds null allocator fields and uses zlib's own. zlib's state
    // points back to this struct, so a decoder must not be moved in memory once constructed.
    z_stream z_{};
    bool ok_ = false;
    bool ended_ = false;
    bool any_input_ = false;
};

class BrotliDecoder final : public ContentDecoder {
public:
    BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
    ~BrotliDecoder() override {
        if (state_) BrotliDecoderDestroyInstance(state_);
    }

    DecodeStatus feed(std::span<const std::uint8_t> in, std::string& out, std::size_t cap) override {
        if (!state_) return DecodeStatus::Corrupt;
        if (in.empty()) return DecodeStatus::Ok;
        if (ended_) return DecodeStatus::Corrupt;
        any_input_ = true;
        std::size_t avail_in = in.size();
        const std::uint8_t* next_in = in.data();
        std::array<std::uint8_t, kStep> buf;
        for (;;) {
            std::size_t avail_out = buf.size();
            std::uint8_t* next_out = buf.data();
            const auto rc = BrotliDecoderDecompressStream(state_, &avail_in, &next_in, &avail_out, &next_out, nullptr);
            const std::size_t produced = buf.size() - avail_out;
            if (out.size() + produced > cap) return DecodeStatus::TooLarge;
            out.append(reinterpret_cast<const char*>(buf.data()), produced);
            if (rc == BROTLI_DECODER_RESULT_ERROR) return DecodeStatus::Corrupt;
            if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
                ended_ = true;
                return avail_in == 0 ? DecodeStatus::Ok : DecodeStatus::Corrupt;
            }
            // All of `in` has been consumed by now, and the decoder keeps what it needs of it, so
            // the caller may reuse its memory.
            if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return DecodeStatus::Ok;
            // NEEDS_MORE_OUTPUT: go round again with a fresh buffer.
        }
    }

    DecodeStatus finish(std::string&, std::size_t) override {
        if (!any_input_) return DecodeStatus::Ok;
        return state_ && ended_ ? DecodeStatus::Ok : DecodeStatus::Corrupt;
    }

private:
    BrotliDecoderState* state_;
    bool ended_ = false;
    bool any_input_ = false;
};

// Unlike the zlib and Brotli decoders, this one accepts several frames one after the other, so it
// has no state in which further input is refused.
class ZstdDecoder final : public ContentDecoder {
public:
    ZstdDecoder() : ctx_(ZSTD_createDStream()) {
        if (ctx_) ZSTD_initDStream(ctx_);
    }
    ~ZstdDecoder() override {
        if (ctx_) ZSTD_freeDStream(ctx_);
    }

    DecodeStatus feed(std::span<const std::uint8_t> in, std::string& out, std::size_t cap) override {
        if (!ctx_) return DecodeStatus::Corrupt;
        if (in.empty()) return DecodeStatus::Ok;
        any_input_ = true;
        ZSTD_inBuffer input{in.data(), in.size(), 0};
        std::array<std::uint8_t, kStep> buf;
        while (input.pos < input.size) {
            ZSTD_outBuffer output{buf.data(), buf.size(), 0};
            const std::size_t rc = ZSTD_decompressStream(ctx_, &output, &input);
            if (ZSTD_isError(rc)) return DecodeStatus::Corrupt;
            if (out.size() + output.pos > cap) return DecodeStatus::TooLarge;
            out.append(reinterpret_cast<const char*>(buf.data()), output.pos);
            // Assigned on every round, so that a following frame clears it again: after one whole
            // frame and half of another it is false, and finish reports Corrupt.
            frame_done_ = rc == 0;
        }
        // Drain what the decoder still holds for this input.
        for (;;) {
            ZSTD_outBuffer output{buf.data(), buf.size(), 0};
            ZSTD_inBuffer none{nullptr, 0, 0};
            const std::size_t rc = ZSTD_decompressStream(ctx_, &output, &none);
            if (ZSTD_isError(rc)) return DecodeStatus::Corrupt;
            if (out.size() + output.pos > cap) return DecodeStatus::TooLarge;
            out.append(reinterpret_cast<const char*>(buf.data()), output.pos);
            // Only set here, never cleared: once a frame is complete, a call without input returns
            // the size hint for a next frame's header, which is not zero and must not undo the
            // result.
            if (rc == 0) frame_done_ = true;
            // Room left in the buffer means that the decoder has nothing more to hand out.
            if (output.pos < output.size) break;
        }
        return DecodeStatus::Ok;
    }

    DecodeStatus finish(std::string&, std::size_t) override {
        if (!any_input_) return DecodeStatus::Ok;
        return ctx_ && frame_done_ ? DecodeStatus::Ok : DecodeStatus::Corrupt;
    }

private:
    ZSTD_DStream* ctx_;
    bool frame_done_ = false;
    bool any_input_ = false;
};

}  // namespace

ContentCoding content_coding_of(std::string_view header_value) {
    const std::string_view v = text::trim_blanks(header_value);
    using text::ascii_iequals;
    if (ascii_iequals(v, "br")) return ContentCoding::Brotli;
    if (ascii_iequals(v, "gzip") || ascii_iequals(v, "x-gzip")) return ContentCoding::Gzip;
    if (ascii_iequals(v, "deflate")) return ContentCoding::Deflate;
    if (ascii_iequals(v, "zstd")) return ContentCoding::Zstd;
    // Any other value, an empty one or a list such as "gzip, br" included, leaves the body as it
    // came.
    return ContentCoding::Identity;
}

std::unique_ptr<ContentDecoder> make_content_decoder(ContentCoding coding) {
    switch (coding) {
        case ContentCoding::Identity:
            return std::make_unique<IdentityDecoder>();
        case ContentCoding::Brotli:
            return std::make_unique<BrotliDecoder>();
        case ContentCoding::Gzip:
            // 15 is the largest window, 32 KiB; adding 16 makes zlib expect the gzip header and
            // trailer.
            return std::make_unique<ZlibDecoder>(15 + 16);
        case ContentCoding::Deflate:
            // Without the 16, zlib expects its own header and checksum around the deflate data.
            return std::make_unique<ZlibDecoder>(15);
        case ContentCoding::Zstd:
            return std::make_unique<ZstdDecoder>();
    }
    // Reached only by a value that is none of the enumerators.
    return std::make_unique<IdentityDecoder>();
}

}  // namespace vadu_server::http
