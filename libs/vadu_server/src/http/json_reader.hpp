#pragma once
// A strict, schema-driven JSON reader for request bodies and client messages.
//
// The reader is driven by the shape the caller expects: it reads exactly the values asked for
// and checks (but does not keep) everything else, so a large ignored member costs no memory.
// It accepts exactly RFC 8259 JSON in UTF-8: no comments, no trailing commas, no leading
// zeros, no NaN; strings with control characters, invalid escapes, lone surrogates or invalid
// UTF-8 are errors; nesting deeper than MAX_DEPTH is an error. Integers are read without
// fraction or exponent. Error messages never repeat the input's text beyond short numbers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vadu_server::http {

struct JsonReadError {
    std::string message;  // e.g. "missing field `data`"
    std::size_t offset;   // where the reader stood, in bytes from the start
};

// "<message> at line L column C" (both from 1).
std::string describe_json_error(const JsonReadError& e, std::string_view text);

class JsonReader {
public:
    static constexpr int MAX_DEPTH = 128;

    explicit JsonReader(std::string_view text) : text_(text) {}

    // The first byte of the next value after white space: '{', '[', '"', 't', 'f', 'n', '-',
    // a digit, or 0 at the end of the text.
    char peek_value();
    void skip_ws() noexcept;
    bool at_end() noexcept;  // only white space is left
    std::size_t offset() const noexcept { return pos_; }

    // Typed reads of the next value; each throws JsonFailure on a malformed or mistyped value.
    bool read_bool();
    std::uint64_t read_unsigned(std::uint64_t max, std::string_view expected);  // e.g. "u16"
    std::string read_string();
    // Skips one value of any kind (checked, nesting limited).
    void skip_value();

    // Object and array walking. begin_* consumes the bracket; next_* returns false at the
    // closing bracket (consumed) and otherwise stands before the next member's value
    // (next_member gives its key).
    void begin_object();
    bool next_member(std::string& key);
    void begin_array();
    bool next_element();

    // Ends a document: only white space may follow.
    void finish();

    [[noreturn]] void fail(std::string message) const;
    [[noreturn]] void fail_at(std::string message, std::size_t offset) const;
    // "invalid type: <what the next value is>, expected <expected>" at the end of that value.
    [[noreturn]] void fail_type(std::string_view expected);

private:
    struct Frame {
        bool object;
        bool first;
    };

    char next_char() noexcept { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void expect_literal(std::string_view word);
    void scan_string(std::string* out);
    void scan_number(bool& negative, bool& integer, std::size_t& start);
    void enter();

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Frame> frames_;
};

// Thrown by JsonReader; callers of the body readers below never see it.
struct JsonFailure {
    JsonReadError error;
};

// --- Body shapes -------------------------------------------------------------------------------

enum class ValueKind : std::uint8_t { Word, Flag, Words, Text };

// The value of "data" of a RequestValue, by kind.
struct DataValue {
    ValueKind kind = ValueKind::Word;
    std::uint16_t word = 0;
    bool flag = false;
    std::vector<std::uint16_t> words;
    std::string text;
};

struct GeneralMessageData {
    std::vector<std::uint8_t> message;
    bool expect_reply = false;
};

template <class T>
struct JsonRead {
    std::optional<T> value;
    JsonReadError error;  // when value is empty
};

// {"data": <kind>} with exactly one "data" (other members ignored), or a one-element array.
JsonRead<DataValue> read_request_value(std::string_view text, ValueKind kind);
// {"message": [0..255, ...], "expect_reply": bool}, each exactly once, or a two-element array.
JsonRead<GeneralMessageData> read_general_message(std::string_view text);

}  // namespace vadu_server::http
