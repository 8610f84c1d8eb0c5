#pragma once
// The asynchronous runtime of the whole server side is Boost.Asio with C++20 coroutines.

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

namespace runtime {
namespace asio = boost::asio;
using boost::system::error_code;
template <class T = void>
using awaitable = asio::awaitable<T>;
}  // namespace runtime
