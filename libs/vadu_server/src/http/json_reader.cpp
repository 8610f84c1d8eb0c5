/*
 * Reads JSON in one forward pass over a borrowed text, without building a tree. JsonReader moves
 * the cursor pos_ and keeps one frame in frames_ for each open object or array; begin_* pushes a
 * frame, and next_* pops it at the closing bracket. Between two next_* calls the caller must
 * consume exactly one value, by a typed read, a nested walk or skip_value. Errors are thrown as
 * JsonFailure with a byte offset, and read_request_value and read_general_message turn them into
 * the error half of their result.
 */
#include "http/json_reader.hpp"

#include <fmt/format.h>

#include "text/text.hpp"

namespace vadu_server::http {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Short number texts are repeated in messages; long ones are not.
std::string quoted_number(std::string_view token) {
    // An empty result leaves the message readable, because the leading blank belongs to the quoted
    // part: "invalid type: integer, expected u16".
    if (token.size() > 24) return {};
    return fmt::format(" `{}`", token);
}

}  // namespace

std::string describe_json_error(const JsonReadError& e, std::string_view text) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    // Clamped so that an offset past the end cannot read outside the text. Positions count bytes,
    // so a multi-byte character advances the column by more than one.
    const std::size_t end = std::min(e.offset, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format("{} at line {} column {}", e.message, line, end - line_start);
}

void JsonReader::fail(std::string message) const { fail_at(std::move(message), pos_); }

void JsonReader::fail_at(std::string message, std::size_t offset) const {
    throw JsonFailure{JsonReadError{std::move(message), offset}};
}

void JsonReader::skip_ws() noexcept {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

bool JsonReader::at_end() noexcept {
    skip_ws();
    return pos_ == text_.size();
}

char JsonReader::peek_value() {
    skip_ws();
    return next_char();
}

void JsonReader::finish() {
    if (!at_end()) fail("trailing characters");
}

void JsonReader::enter() {
    // Runs before the push, so 128 open containers are accepted and the next bracket fails. The
    // limit also bounds the recursion of skip_value, which goes one call deeper per open
    // container.
    if (frames_.size() >= static_cast<std::size_t>(MAX_DEPTH)) fail("recursion limit exceeded");
}

// What follows the word is not checked here. In "truex" the "x" is left for the caller's next
// step, which finds no comma, closing bracket or end there.
void JsonReader::expect_literal(std::string_view word) {
    for (char w : word) {
        if (pos_ >= text_.size()) fail("EOF while parsing a value");
        if (text_[pos_] != w) fail("expected ident");
        ++pos_;
    }
}

// Leaves pos_ just past the number and start on its first byte, so callers can cut the token out
// of text_. The bounds need no checks because next_char gives 0 at the end, which matches no
// branch.
void JsonReader::scan_number(bool& negative, bool& integer, std::size_t& start) {
    start = pos_;
    negative = false;
    integer = true;
    if (next_char() == '-') {
        negative = true;
        ++pos_;
    }
    // A leading zero ends the integer part. In "012" the scan stops before the "1", and the
    // caller's next step rejects the rest.
    if (next_char() == '0') {
        ++pos_;
    } else if (is_digit(next_char())) {
        while (is_digit(next_char())) ++pos_;
    } else {
        fail("invalid number");
    }
    if (next_char() == '.') {
        ++pos_;
        integer = false;
        if (!is_digit(next_char())) fail("invalid number");
        while (is_digit(next_char())) ++pos_;
    }
    if (next_char() == 'e' || next_char() == 'E') {
        ++pos_;
        // An exponent makes the number a non-integer even when its value is whole, so "1e3" is
        // refused where an integer is expected.
        integer = false;
        if (next_char() == '+' || next_char() == '-') ++pos_;
        if (!is_digit(next_char())) fail("invalid number");
        while (is_digit(next_char())) ++pos_;
    }
}

// Expects pos_ on the opening quote. With a null out the string gets the same checks but nothing
// is stored, which is how skip_value passes over strings.
void JsonReader::scan_string(std::string* out) {
    ++pos_;  // the opening quote
    auto hex4 = [this]() -> unsigned {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) fail("EOF while parsing a string");
            const int d = text::hex_value(static_cast<unsigned char>(text_[pos_]));
            if (d < 0) fail("invalid escape");
            v = (v << 4) | static_cast<unsigned>(d);
            ++pos_;
        }
        return v;
    };
    for (;;) {
        if (pos_ >= text_.size()) fail("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= text_.size()) fail("EOF while parsing a string");
            const char e = text_[pos_++];
            char plain = 0;
            switch (e) {
                case '"':
                    plain = '"';
                    break;
                case '\\':
                    plain = '\\';
                    break;
                case '/':
                    plain = '/';
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u': {
                    unsigned cp = hex4();
                    // A low surrogate is valid only as the second half of a pair, which the next
                    // branch consumes itself.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                            fail("lone leading surrogate in hex escape");
                        }
                        pos_ += 2;
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    if (out) text::append_utf8(*out, static_cast<char32_t>(cp));
                    // Continues the outer loop, skipping the append of plain, which was not set
                    // for this escape.
                    continue;
                }
                default:
                    fail("invalid escape");
            }
            if (out) *out += plain;
            continue;
        }
        if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
        if (c < 0x80) {
            if (out) *out += static_cast<char>(c);
            ++pos_;
            continue;
        }
        // A UTF-8 sequence, checked strictly (no overlong forms, no surrogates, <= U+10FFFF).
        const std::size_t len = text::utf8_sequence_length(text_.substr(pos_));
        // A length of 0 must fail here, since adding it to pos_ would leave the loop on the same
        // byte.
        if (len == 0) fail("invalid unicode code point");
        if (out) out->append(text_.substr(pos_, len));
        pos_ += len;
    }
}

void JsonReader::begin_object() {
    skip_ws();
    // The type error is raised before anything is consumed, because fail_type has to examine the
    // whole value itself.
    if (next_char() != '{') fail_type("a map");
    enter();
    ++pos_;
    frames_.push_back({true, true});
}

bool JsonReader::next_member(std::string& key) {
    Frame& f = frames_.back();
    skip_ws();
    if (f.first) {
        if (next_char() == '}') {
            ++pos_;
            frames_.pop_back();
            return false;
        }
    } else {
        if (next_char() == '}') {
            ++pos_;
            frames_.pop_back();
            return false;
        }
        if (next_char() != ',') {
            // next_char returns 0 both at the end and for a zero byte in the text, so the position
            // decides which of the two messages applies.
            if (pos_ >= text_.size()) fail("EOF while parsing an object");
            fail("expected `,` or `}`");
        }
        ++pos_;
        skip_ws();
        // Without this check "{"a":1,}" would be reported as a bad key.
        if (next_char() == '}') fail("trailing comma");
    }
    if (pos_ >= text_.size()) fail("EOF while parsing an object");
    if (next_char() != '"') fail("key must be a string");
    key.clear();
    scan_string(&key);
    skip_ws();
    if (next_char() != ':') {
        if (pos_ >= text_.size()) fail("EOF while parsing an object");
        fail("expected `:`");
    }
    ++pos_;
    f.first = false;
    return true;
}

void JsonReader::begin_array() {
    skip_ws();
    if (next_char() != '[') fail_type("a sequence");
    enter();
    ++pos_;
    frames_.push_back({false, true});
}

// Returning true means that an element is due, not that a valid one is there. For "[,1]" the first
// call succeeds and the read of the value then fails at the comma.
bool JsonReader::next_element() {
    Frame& f = frames_.back();
    skip_ws();
    if (next_char() == ']') {
        ++pos_;
        frames_.pop_back();
        return false;
    }
    if (!f.first) {
        if (next_char() != ',') {
            if (pos_ >= text_.size()) fail("EOF while parsing a list");
            fail("expected `,` or `]`");
        }
        ++pos_;
        skip_ws();
        if (next_char() == ']') fail("trailing comma");
    }
    if (pos_ >= text_.size()) fail("EOF while parsing a list");
    f.first = false;
    return true;
}

// Recurses through next_member and next_element, so ignored parts of a body meet the same syntax
// rules as the parts that are read.
void JsonReader::skip_value() {
    skip_ws();
    const char c = next_char();
    switch (c) {
        case '{': {
            begin_object();
            std::string key;
            while (next_member(key)) skip_value();
            return;
        }
        case '[':
            begin_array();
            while (next_element()) skip_value();
            return;
        case '"':
            scan_string(nullptr);
            return;
        case 't':
            expect_literal("true");
            return;
        case 'f':
            expect_literal("false");
            return;
        case 'n':
            expect_literal("null");
            return;
        default:
            break;
    }
    if (c == '-' || is_digit(c)) {
        bool negative = false, integer = false;
        std::size_t start = 0;
        scan_number(negative, integer, start);
        return;
    }
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    fail("expected value");
}

// Must be called with the offending value still unread. The first byte names the type, then the
// value is consumed so that the reported offset lies at its end.
void JsonReader::fail_type(std::string_view expected) {
    skip_ws();
    const char c = next_char();
    std::string what;
    switch (c) {
        case '{':
            what = "map";
            break;
        case '[':
            what = "sequence";
            break;
        case '"':
            what = "string";
            break;
        case 't':
        case 'f':
            what = "boolean";
            break;
        case 'n':
            what = "null";
            break;
        default:
            break;
    }
    // Numbers come first because they leave what empty, like bytes that start no value, and
    // because their message can quote the token.
    if (c == '-' || is_digit(c)) {
        bool negative = false, integer = false;
        std::size_t start = 0;
        scan_number(negative, integer, start);
        const std::string_view token = text_.substr(start, pos_ - start);
        fail(fmt::format("invalid type: {}{}, expected {}", integer ? "integer" : "floating point",
                         quoted_number(token), expected));
    }
    if (what.empty()) {
        if (pos_ >= text_.size()) fail("EOF while parsing a value");
        fail("expected value");
    }
    skip_value();  // a syntax error inside the value is reported first
    fail(fmt::format("invalid type: {}, expected {}", what, expected));
}

bool JsonReader::read_bool() {
    const char c = peek_value();
    if (c == 't') {
        expect_literal("true");
        return true;
    }
    if (c == 'f') {
        expect_literal("false");
        return false;
    }
    fail_type("a boolean");
}

// The maximum must be at least 9, or max - digit below would wrap around.
std::uint64_t JsonReader::read_unsigned(std::uint64_t max, std::string_view expected) {
    const char c = peek_value();
    if (c != '-' && !is_digit(c)) fail_type(expected);
    bool negative = false, integer = false;
    std::size_t start = 0;
    scan_number(negative, integer, start);
    const std::string_view token = text_.substr(start, pos_ - start);
    if (!integer) fail(fmt::format("invalid type: floating point{}, expected {}", quoted_number(token), expected));
    const std::string_view digits = negative ? token.substr(1) : token;
    std::uint64_t value = 0;
    bool overflow = false;
    for (char d : digits) {
        const auto digit = static_cast<std::uint64_t>(d - '0');
        // Tests value * 10 + digit > max without overflowing. With max 65535, "65535" passes its
        // last digit since 6553 <= 65530 / 10, while "65536" fails since 6553 > 65529 / 10 = 6552.
        if (value > (max - digit) / 10) {
            overflow = true;
            break;
        }
        value = value * 10 + digit;
    }
    // "-0" passes as 0; any other negative integer is an invalid value.
    if (negative && (overflow || value != 0)) {
        fail(fmt::format("invalid value: integer{}, expected {}", quoted_number(token), expected));
    }
    if (overflow) fail(fmt::format("invalid value: integer{}, expected {}", quoted_number(token), expected));
    return value;
}

std::string JsonReader::read_string() {
    if (peek_value() != '"') fail_type("a string");
    std::string out;
    scan_string(&out);
    return out;
}

JsonRead<DataValue> read_request_value(std::string_view text, ValueKind kind) {
    JsonReader r(text);
    DataValue v;
    v.kind = kind;
    // Shared by the object and the array form. It fills the one field of v that belongs to kind,
    // and the others keep their defaults. The narrowing casts lose nothing because read_unsigned
    // has already enforced the maximum.
    auto read_data = [&] {
        switch (kind) {
            case ValueKind::Word:
                v.word = static_cast<std::uint16_t>(r.read_unsigned(0xFFFF, "u16"));
                break;
            case ValueKind::Flag:
                v.flag = r.read_bool();
                break;
            case ValueKind::Words:
                r.begin_array();
                while (r.next_element()) v.words.push_back(static_cast<std::uint16_t>(r.read_unsigned(0xFFFF, "u16")));
                break;
            case ValueKind::Text:
                v.text = r.read_string();
                break;
        }
    };
    try {
        const char c = r.peek_value();
        if (c == '{') {
            r.begin_object();
            bool seen = false;
            std::string key;
            while (r.next_member(key)) {
                if (key == "data") {
                    // Checked before the second value is read, so the duplicate is reported even
                    // when that value is malformed.
                    if (seen) r.fail("duplicate field `data`");
                    read_data();
                    seen = true;
                } else {
                    r.skip_value();
                }
            }
            if (!seen) r.fail("missing field `data`");
        } else if (c == '[') {
            r.begin_array();
            if (!r.next_element()) r.fail("invalid length 0, expected struct RequestValue with 1 element");
            read_data();
            // Asking for another element is also what consumes the closing bracket. "[1,2]" fails
            // here on its length, while "[1,]" fails inside next_element as a trailing comma.
            if (r.next_element()) r.fail("invalid length, expected struct RequestValue with 1 element");
        } else {
            r.fail_type("struct RequestValue");
        }
        // Inside the try, so text after a complete value rejects the whole document.
        r.finish();
    } catch (JsonFailure& f) {
        // A partly filled v is dropped; the caller sees an empty value and the error.
        return {std::nullopt, std::move(f.error)};
    }
    return {std::move(v), {}};
}

JsonRead<GeneralMessageData> read_general_message(std::string_view text) {
    JsonReader r(text);
    GeneralMessageData m;
    // Appends to m.message, so it must run at most once; the duplicate check and the fixed array
    // form ensure that. An empty array is accepted.
    auto read_message = [&] {
        r.begin_array();
        while (r.next_element()) m.message.push_back(static_cast<std::uint8_t>(r.read_unsigned(0xFF, "u8")));
    };
    try {
        const char c = r.peek_value();
        if (c == '{') {
            r.begin_object();
            // Presence needs its own flags, because an empty message and a false expect_reply are
            // valid values that look like the defaults.
            bool seen_message = false, seen_reply = false;
            std::string key;
            while (r.next_member(key)) {
                if (key == "message") {
                    if (seen_message) r.fail("duplicate field `message`");
                    read_message();
                    seen_message = true;
                } else if (key == "expect_reply") {
                    if (seen_reply) r.fail("duplicate field `expect_reply`");
                    m.expect_reply = r.read_bool();
                    seen_reply = true;
                } else {
                    r.skip_value();
                }
            }
            // With both members absent, as in "{}", the error names `message`.
            if (!seen_message) r.fail("missing field `message`");
            if (!seen_reply) r.fail("missing field `expect_reply`");
        } else if (c == '[') {
            r.begin_array();
            if (!r.next_element()) r.fail("invalid length 0, expected struct GeneralMessageData with 2 elements");
            // The array form has no keys, so order gives the meaning: "[[1,2],true]" is message 1,
            // 2 with a reply expected.
            read_message();
            if (!r.next_element()) r.fail("invalid length 1, expected struct GeneralMessageData with 2 elements");
            m.expect_reply = r.read_bool();
            if (r.next_element()) r.fail("invalid length, expected struct GeneralMessageData with 2 elements");
        } else {
            r.fail_type("struct GeneralMessageData");
        }
        r.finish();
    } catch (JsonFailure& f) {
        return {std::nullopt, std::move(f.error)};
    }
    return {std::move(m), {}};
}

}  // namespace vadu_server::http
