// The asio names the code uses, in one place: asio 1.22 keeps some of them
// under asio::experimental, newer releases move them to asio::.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace quillet {

// Awaits an asio operation without throwing: the error_code comes back first.
inline constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

}  // namespace quillet
