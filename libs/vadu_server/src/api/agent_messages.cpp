// The messages of an agent WebSocket client, read from their text frames, and the short texts
// the session logs.

#include "api/agent_messages.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "http/json_reader.hpp"

namespace vadu_server::http {

namespace ws {

namespace {

// One of the members the messages know: absent, given once with the expected JSON type, or
// unusable (another type, or given twice).
template <class T>
struct Member {
    T value{};
    bool present = false;
    bool unusable = false;

    bool usable() const noexcept { return present && !unusable; }
};

// The reader must move past the value on both paths, or the next next_member() would start in the
// middle of it. A repeat spoils the member even when its first value was good:
// {"type":"setActive","type":"setActive"} leaves `type` unusable.
template <class T, class Read>
void take_member(JsonReader& reader, Member<T>& member, bool expected_type, Read read) {
    if (member.present || member.unusable || !expected_type) {
        member.unusable = true;
        reader.skip_value();
        return;
    }
    member.value = read();
    member.present = true;
}

}  // namespace

errors::Result<ClientMessage, std::string> read_client_message(std::string_view text) {
    try {
        JsonReader reader(text);
        Member<std::string> type;
        Member<std::string> token;
        Member<bool> active;
        bool object = false;
        if (reader.peek_value() == '{') {
            object = true;
            reader.begin_object();
            std::string key;
            while (reader.next_member(key)) {
                // The first character alone tells the JSON type, so a value of the wrong type is
                // skipped and not read: "active":1 makes `active` unusable without raising a
                // JsonFailure.
                const char next = reader.peek_value();
                if (key == "type") {
                    take_member(reader, type, next == '"', [&] { return reader.read_string(); });
                } else if (key == "token") {
                    take_member(reader, token, next == '"', [&] { return reader.read_string(); });
                } else if (key == "active") {
                    take_member(reader, active, next == 't' || next == 'f', [&] { return reader.read_bool(); });
                } else {
                    reader.skip_value();
                }
            }
        } else {
            // Read through all the same, so that malformed text gives the reader's error and not
            // NO_VARIANT_TEXT.
            reader.skip_value();
        }
        std::optional<ClientMessage> message;
        if (object && type.usable()) {
            if (type.value == "authenticate" && token.usable()) {
                message.emplace(Authenticate{token.value});
            } else if (type.value == "setActive" && active.usable()) {
                message.emplace(AgentCommand{SetActive{active.value}});
            }
        }
        // The message holds its own copy of the token by now, so wiping this one leaves it intact.
        sodium_memzero(token.value.data(), token.value.size());
        // The shape is judged before finish(), so for a value of neither shape this text wins over
        // a complaint about what follows it.
        if (!message) return errors::err(std::string(NO_VARIANT_TEXT));
        reader.finish();
        return std::move(*message);
    } catch (const JsonFailure& failure) {
        return errors::err(describe_json_error(failure.error, text));
    }
}

std::string debug_text(const AgentCommand& command) {
    // std::get throws std::bad_variant_access if the command holds another alternative.
    const auto& set = std::get<SetActive>(command);
    return fmt::format("AgentCommand(SetActive {{ active: {} }})", set.active);
}

std::string short_duration(std::chrono::nanoseconds d) {
    using namespace std::chrono;
    // Without this, zero would come out as an empty string, since part() drops zero counts.
    if (d <= nanoseconds::zero()) return "0s";
    // Each cast truncates and the subtraction leaves the rest for the next smaller unit:
    // 1002000003 ns gives 1 s, 2 ms, 0 us and 3 ns, so "1s 2ms 3ns".
    const auto s = duration_cast<seconds>(d);
    d -= s;
    const auto ms = duration_cast<milliseconds>(d);
    d -= ms;
    const auto us = duration_cast<microseconds>(d);
    d -= us;
    std::string out;
    auto part = [&](long long n, const char* unit) {
        if (n == 0) return;
        if (!out.empty()) out += ' ';
        out += fmt::format("{}{}", n, unit);
    };
    part(s.count(), "s");
    part(ms.count(), "ms");
    part(us.count(), "us");
    part(d.count(), "ns");
    return out;
}

}  // namespace ws

}  // namespace vadu_server::http
