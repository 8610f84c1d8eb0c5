/*
 * Checks the debug text of bus tasks and the behaviour of the one-shot reply channels they carry.
 * The text tests build tables of tasks, pass them through debug_task for a transport kind and
 * compare the whole string, which pins names, field order and the sender's state. The later tests
 * move, answer or destroy a task and look at what the receiving end gets.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/asio.hpp"
#include "vadu/tasks.hpp"

namespace vadu {
namespace {

// Gives the sending half of a channel whose receiver dies when this function returns, so a task
// built with it prints `complete: true`. T is the reply type of the task, without the BusResult
// around it.
template <class T>
ReplySender<T> sender() {
    auto [tx, rx] = runtime::make_oneshot<BusResult<T>>();
    (void)rx;  // dropped: the channel is complete
    // tx is a structured binding, which a return statement does not move from by itself.
    return std::move(tx);
}

// On a serial connection a task prints as its name with its fields in braces; Disconnect has no
// fields and prints as the bare name.
TEST(BusTaskDebug, Forms) {
    // open_rx has to outlive the loop: while it is held, the first case prints `complete: false`,
    // in contrast to the senders made by sender().
    auto [open_tx, open_rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    const auto m05 = BusAddr::module(0, 5);
    struct Case {
        BusTask task;
        std::string text;
    };
    // The cases include edge values: 65535 is the largest 16-bit number and bit 15 the highest bit
    // of one. Range and data are printed as held and not compared, so 16383..16384 appears beside
    // two words.
    Case cases[] = {
        {ReadParam{m05, MemType::Eeprom, 256, std::move(open_tx)},
         "ReadParam { vadu_addr: Module(0, 5), mem_type: Eeprom, param: 256, tx: Sender { complete: false } }"},
        {GeneralMessage{Bytes{192, 5, 5, 188, 57}, true, sender<Bytes>()},
         "GeneralMessage { message: [192, 5, 5, 188, 57], expect_reply: true, tx: Sender { complete: true } }"},
        {GeneralMessage{Bytes{}, false, sender<Bytes>()},
         "GeneralMessage { message: [], expect_reply: false, tx: Sender { complete: true } }"},
        {Disconnect{}, "Disconnect"},
        {TypeEnquire{BusAddr::all(), sender<std::string>()},
         "TypeEnquire { vadu_addr: All, tx: Sender { complete: true } }"},
        {ExtendedEnquire{BusAddr::all_ungrouped(), sender<ExtendedDeviceInfo>()},
         "ExtendedEnquire { vadu_addr: AllUngrouped, tx: Sender { complete: true } }"},
        {ReadParamRange{BusAddr::module(61, 2), MemType::Ram, {256, 272}, StopCondition::NullByte, sender<Words>()},
         "ReadParamRange { vadu_addr: Module(61, 2), mem_type: Ram, param_range: 256..272, stop_condition: NullByte, "
         "tx: Sender { complete: true } }"},
        {WriteParam{m05, MemType::Ram, 7, 65535, sender<WriteReply>()},
         "WriteParam { vadu_addr: Module(0, 5), mem_type: Ram, param: 7, data: 65535, tx: Sender { complete: true } }"},
        {WriteParamBit{m05, MemType::Eeprom, 3, 15, true, sender<WriteReply>()},
         "WriteParamBit { vadu_addr: Module(0, 5), mem_type: Eeprom, param: 3, bit: 15, data: true, "
         "tx: Sender { complete: true } }"},
        {WriteParamRange{m05, MemType::Ram, {16383, 16384}, Words{0, 4660}, sender<WriteRangeReply>()},
         "WriteParamRange { vadu_addr: Module(0, 5), mem_type: Ram, param_range: 16383..16384, data: [0, 4660], "
         "tx: Sender { complete: true } }"},
        {GetCentralUnit{sender<CentralUnitResponse>()}, "GetCentralUnit { tx: Sender { complete: true } }"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_task(c.task, TransportKind::Serial), c.text);
    (void)open_rx;
}

// On a gateway connection the module tasks print inside ModuleTask, the central unit's own
// tasks under their own names; the central unit's tasks print the same on either connection.
TEST(CentralTaskDebug, Forms) {
    // Held to the end of the test, so that the open sender still shows as `complete: false` inside
    // the ModuleTask wrapper.
    auto [open_tx, open_rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    struct Case {
        BusTask task;
        std::string text;
    };
    // The address picks the form: ReadParam to CENTRAL_UNIT prints as ReadCentralParam without
    // vadu_addr, while the one to Module(0, 5) keeps its text inside ModuleTask(...).
    // GetCentralUnit is wrapped like a module task in spite of its name. ScanCentralUnitVaduAddr
    // is not wrapped, yet keeps its vadu_addr field.
    Case cases[] = {
        {ReadParam{BusAddr::module(0, 5), MemType::Ram, 7, std::move(open_tx)},
         "ModuleTask(ReadParam { vadu_addr: Module(0, 5), mem_type: Ram, param: 7, tx: Sender { complete: false } })"},
        {Disconnect{}, "ModuleTask(Disconnect)"},
        {GetCentralUnit{sender<CentralUnitResponse>()}, "ModuleTask(GetCentralUnit { tx: Sender { complete: true } })"},
        {TypeEnquire{CENTRAL_UNIT, sender<std::string>()}, "TypeEnquireCentral { tx: Sender { complete: true } }"},
        {ReadParam{CENTRAL_UNIT, MemType::Eeprom, 1, sender<std::uint16_t>()},
         "ReadCentralParam { mem_type: Eeprom, param: 1, tx: Sender { complete: true } }"},
        {ReadParamRange{CENTRAL_UNIT, MemType::Eeprom, {10, 13}, StopCondition::None, sender<Words>()},
         "ReadCentralParamRange { mem_type: Eeprom, param_range: 10..13, stop_condition: None, "
         "tx: Sender { complete: true } }"},
        {WriteParam{CENTRAL_UNIT, MemType::Ram, 2, 8, sender<WriteReply>()},
         "WriteCentralParam { mem_type: Ram, param: 2, data: 8, tx: Sender { complete: true } }"},
        {WriteParamBit{CENTRAL_UNIT, MemType::Ram, 2, 3, false, sender<WriteReply>()},
         "WriteCentralParamBit { mem_type: Ram, param: 2, bit: 3, data: false, tx: Sender { complete: true } }"},
        {WriteParamRange{CENTRAL_UNIT, MemType::Eeprom, {5, 10}, Words{1, 2, 3}, sender<WriteRangeReply>()},
         "WriteCentralParamRange { mem_type: Eeprom, param_range: 5..10, data: [1, 2, 3], "
         "tx: Sender { complete: true } }"},
        {ReadBusStatus{sender<BusStatus>()}, "ReadBusStatus { tx: Sender { complete: true } }"},
        {ScanCentralUnitVaduAddr{BusAddr::module(0, 60), sender<bool>()},
         "ScanCentralUnitVaduAddr { vadu_addr: Module(0, 60), tx: Sender { complete: true } }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debug_task(c.task, TransportKind::Gateway), c.text);
        // Wrapped tasks are left out of the second check because their text depends on the
        // connection: Disconnect is "ModuleTask(Disconnect)" here and "Disconnect" on Serial.
        if (is_central_task(c.task)) {
            EXPECT_EQ(debug_task(c.task, TransportKind::Serial), c.text);
        }
    }
    (void)open_rx;
}

// The flag follows the channel at the time of printing: one task prints false, then true after the
// receiver, moved into an inner block, is destroyed at its closing brace.
TEST(BusTaskDebug, SenderTurnsCompleteWhenTheRequesterLeaves) {
    auto [tx, rx] = runtime::make_oneshot<BusResult<std::string>>();
    BusTask task = TypeEnquire{BusAddr::module(0, 1), std::move(tx)};
    EXPECT_EQ(debug_task(task, TransportKind::Serial),
              "TypeEnquire { vadu_addr: Module(0, 1), tx: Sender { complete: false } }");
    { auto gone = std::move(rx); }
    EXPECT_EQ(debug_task(task, TransportKind::Serial),
              "TypeEnquire { vadu_addr: Module(0, 1), tx: Sender { complete: true } }");
    // Answering after the requester left does not fail the answering side.
    EXPECT_FALSE(std::get<TypeEnquire>(task).tx.send(std::string("DMA V1.2")));
}

// Runs `body` on an io_context until it finishes.
template <class F>
void run_coro(F body) {
    runtime::asio::io_context io;
    bool done = false;
    // The lambda refers to body and done on this frame, which is sound because io.run() below
    // drives the coroutine before the frame ends.
    runtime::asio::co_spawn(
        io,
        [&]() -> runtime::awaitable<void> {
            co_await body();
            done = true;
        },
        runtime::asio::detached);
    io.run();
    // A detached coroutine discards an exception that leaves body, so done, set only after body
    // has returned, is what reveals such an end.
    ASSERT_TRUE(done);
}

// Covers three ends of a request: a value, a bus error and a task destroyed unanswered. The first
// two arrive as a filled optional, the last as nullopt.
TEST(BusTaskReply, AnswerAndDropReachTheRequester) {
    run_coro([]() -> runtime::awaitable<void> {
        auto [tx, rx] = runtime::make_oneshot<BusResult<WriteReply>>();
        {
            BusTask task = WriteParam{BusAddr::module(0, 1), MemType::Ram, 5, 7, std::move(tx)};
            BusTask moved = std::move(task);  // through the queue
            EXPECT_TRUE(std::get<WriteParam>(moved).tx.send(WriteReply{7, true}));
        }
        // The task and its sender are already destroyed here; an answer sent before that is still
        // delivered.
        auto answer = co_await rx.recv();
        // The && chain guards each dereference, since EXPECT does not stop the test. ASSERT cannot
        // be used in this body: it expands to a plain return, which a coroutine may not contain.
        EXPECT_TRUE(answer && answer->ok() && **answer == (WriteReply{7, true}));

        auto [tx2, rx2] = runtime::make_oneshot<BusResult<Words>>();
        {
            BusTask task = ReadParamRange{CENTRAL_UNIT, MemType::Ram, {0, 2}, StopCondition::None, std::move(tx2)};
            std::get<ReadParamRange>(task).tx.send(errors::err(BusError::Silent));
        }
        auto failed = co_await rx2.recv();
        EXPECT_TRUE(failed && !failed->ok() && failed->error() == BusError::Silent);

        auto [tx3, rx3] = runtime::make_oneshot<BusResult<bool>>();
        { BusTask dropped = ScanCentralUnitVaduAddr{BusAddr::module(0, 60), std::move(tx3)}; }
        EXPECT_EQ(co_await rx3.recv(), std::nullopt);  // closed without an answer, at once
    });
}

}  // namespace
}  // namespace vadu
