#pragma once
// The cfg uploads: POST "/{connection_type}/{handle_str}/units/{vadu_addr}/cfg" (a module) and
// POST "/net/{socket_addr}/central/cfg" (the central unit behind a gateway).
//
// The body's "data" text is parsed first (400 with the error text as a JSON string; nothing
// is looked up or written), then the module route's handle (404). The write stream then
// writes the list one entry after the other. A client whose Accept header asks for the event
// stream follows the upload live (cfg_events.hpp). Any other client gets one answer after the last
// write: every entry is written, even after a bus error; the first bus error in list order is
// answered with its problem detail and status, otherwise 200 {"write_successful":b}, b true
// exactly when every write was confirmed. A handler that could not be reached ends the upload
// with 500 and the case's text as a JSON string.

#include <ostream>  // Boost 1.81 string_view needs it before any Boost header

#include "runtime/asio.hpp"
#include "vadu_handler/cfg_stream.hpp"
#include "api/app.hpp"

namespace vadu_server::http {

// The plain answer: drives the stream to its end and folds the results.
runtime::awaitable<Response> cfg_plain_answer(CfgWriteStream& stream);

}  // namespace vadu_server::http
