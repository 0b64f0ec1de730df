// The proxy server from the environment (http_proxy, https_proxy and their upper
// case forms), as "[scheme://][user[:password]@]host[:port][/]".
#pragma once

#include <cstdint>
#include <string>

namespace kx::updater {

struct Proxy {
  std::string host;  // empty: no proxy
  std::uint16_t port = 0;  // 0: the library's default
};

Proxy ParseProxy(const std::string& value);
// The first of http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY that is set.
Proxy ProxyFromEnvironment();

}  // namespace kx::updater
