#pragma once
// HTTP GET with libcurl: http and https only (also after redirects), TLS
// checked against the system's trust store.

#include <atomic>
#include <string>

#include "platform/httpClient.h"

namespace quorin {

/**
 * Runs the request to its end on the calling thread, which the handlers are
 * called from; gives up, failing, soon after `stop` is set.
 */
void run_http_get(const std::string& url, const std::string& user_agent, HttpHandlers handlers,
                  const std::atomic<bool>& stop);

}  // namespace quorin
