// Cache answers and updates with the clock passed in.
#include <gtest/gtest.h>

#include "vadu_handler/value_cache.hpp"

using namespace vadu;
using namespace vadu_server;
using namespace std::chrono_literals;

namespace {

const BusAddr kAddr = BusAddr::module(0, 5);

struct Cache : ::testing::Test {
    ValueCache cache;
    CacheTime t0 = CacheClock::now();

    void put(Param p, BusResult<std::uint16_t> r, CacheTime at, MemType mem = MemType::Ram) {
        update_cache(cache, cache_update::ReadParam{kAddr, mem, p, std::move(r)}, at);
    }
    // The answer a ReadParamRange task gets from the cache, or nothing when it is handed back.
    std::optional<BusResult<Words>> range(std::uint16_t start, std::uint16_t end, StopCondition stop, CacheTime now,
                                          CacheAge age = FRESH_FOR_NEW_TASK) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<Words>>();
        BusTask task = ReadParamRange{kAddr, MemType::Ram, {start, end}, stop, std::move(tx)};
        if (!answer_from_cache(task, cache, age, now)) return std::nullopt;
        asio_run(rx);
        return result_;
    }
    template <class Rx>
    void asio_run(Rx& rx) {
        runtime::asio::io_context ctx;
        runtime::asio::co_spawn(
            ctx, [&]() -> runtime::awaitable<void> { result_ = *co_await rx.recv(); }, runtime::asio::detached);
        ctx.run();
    }
    std::optional<BusResult<Words>> result_;
};

}  // namespace

TEST_F(Cache, AnswersOnlyWhileYoungerThanTheAge) {
    put(5, 7, t0);
    auto answered = [&](CacheTime now, CacheAge age) {
        auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
        BusTask task = ReadParam{kAddr, MemType::Ram, 5, std::move(tx)};
        return answer_from_cache(task, cache, age, now);
    };
    EXPECT_TRUE(answered(t0 + 100ms, FRESH_FOR_NEW_TASK));
    EXPECT_FALSE(answered(t0 + 250ms, FRESH_FOR_NEW_TASK));  // exactly the age is too old
    EXPECT_FALSE(answered(t0 + 300ms, FRESH_FOR_NEW_TASK));
    EXPECT_TRUE(answered(t0 + 4s, FRESH_FOR_WAITING_TASK));
    // Another memory, another unit and the central unit's own record are other entries.
    auto [tx, rx] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    BusTask eeprom = ReadParam{kAddr, MemType::Eeprom, 5, std::move(tx)};
    EXPECT_FALSE(answer_from_cache(eeprom, cache, FRESH_FOR_NEW_TASK, t0));
    auto [tx2, rx2] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    BusTask central = ReadParam{CENTRAL_UNIT, MemType::Ram, 5, std::move(tx2)};
    EXPECT_FALSE(answer_from_cache(central, cache, FRESH_FOR_NEW_TASK, t0));
    auto [tx3, rx3] = runtime::make_oneshot<BusResult<std::uint16_t>>();
    BusTask module = ReadParam{kAddr, MemType::Ram, 5, std::move(tx3)};
    EXPECT_TRUE(answer_from_cache(module, cache, FRESH_FOR_NEW_TASK, t0));
}

TEST_F(Cache, RangesNeedEveryParameterUpToTheStop) {
    put(0, 0x4142, t0);
    put(1, 0x4300, t0);
    put(3, 0x4445, t0);
    // 2 is missing: not answerable without the stop, answerable with it (1 ends the text).
    EXPECT_EQ(range(0, 4, StopCondition::None, t0), std::nullopt);
    EXPECT_EQ(range(0, 4, StopCondition::NullByte, t0), BusResult<Words>(Words{0x4142, 0x4300}));
    // A fresh error before the gap answers the whole read with that error.
    put(1, errors::err(BusError::Silent), t0);
    EXPECT_EQ(range(0, 4, StopCondition::None, t0), BusResult<Words>(errors::err(BusError::Silent)));
    // A failed range read stores its error for every parameter of the range.
    update_cache(cache, cache_update::ReadParamRange{kAddr, MemType::Ram, 10, 13, errors::err(BusError::InvalidReply)},
                 t0);
    EXPECT_EQ(range(11, 12, StopCondition::None, t0), BusResult<Words>(errors::err(BusError::InvalidReply)));
    // A shorter list than the range leaves the rest as it was.
    update_cache(cache, cache_update::ReadParamRange{kAddr, MemType::Ram, 10, 13, Words{1}}, t0);
    EXPECT_EQ(range(10, 11, StopCondition::None, t0), BusResult<Words>(Words{1}));
    EXPECT_EQ(range(11, 12, StopCondition::None, t0), BusResult<Words>(errors::err(BusError::InvalidReply)));
}

TEST_F(Cache, EnquiriesAreSeparateSlotsAndBroadcastAddressesSeparateUnits) {
    update_cache(cache, cache_update::TypeEnquire{kAddr, std::string("DMA V3.86")}, t0);
    auto [tx, rx] = runtime::make_oneshot<BusResult<ExtendedDeviceInfo>>();
    BusTask ext = ExtendedEnquire{kAddr, std::move(tx)};
    EXPECT_FALSE(answer_from_cache(ext, cache, FRESH_FOR_NEW_TASK, t0));
    auto [tx2, rx2] = runtime::make_oneshot<BusResult<std::string>>();
    BusTask type_all = TypeEnquire{BusAddr::all(), std::move(tx2)};
    EXPECT_FALSE(answer_from_cache(type_all, cache, FRESH_FOR_NEW_TASK, t0));
    auto [tx3, rx3] = runtime::make_oneshot<BusResult<std::string>>();
    BusTask type = TypeEnquire{kAddr, std::move(tx3)};
    EXPECT_TRUE(answer_from_cache(type, cache, FRESH_FOR_NEW_TASK, t0));
    // Writes are never answered from the cache.
    auto [tx4, rx4] = runtime::make_oneshot<BusResult<WriteReply>>();
    BusTask write = WriteParam{kAddr, MemType::Ram, 5, 1, std::move(tx4)};
    EXPECT_FALSE(answer_from_cache(write, cache, FRESH_FOR_NEW_TASK, t0));
}
