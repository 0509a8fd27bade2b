#pragma once
// HTTP GET with libcurl on a thread of its own: http and https only (also
// after redirects), TLS checked against the system's trust store.

#include <string>

#include "platform/platform.h"

namespace quorin {

/** Starts the request and returns at once; the handlers are called from the request's thread. */
void start_http_get(const std::string& url, const std::string& user_agent, HttpHandlers handlers);

}  // namespace quorin
