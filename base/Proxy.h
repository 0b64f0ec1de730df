// The proxy server from the environment (http_proxy, https_proxy and their upper
// case forms), as "[scheme://][user[:password]@]host[:port][/]": the updater goes
// through it, and the Options dialog shows it.
#pragma once

#include <cstdint>
#include <string>

namespace kx {

struct Proxy {
  std::string host;  // empty: no proxy
  std::uint16_t port = 0;  // 0: the library's default
};

Proxy ParseProxy(const std::string& value);
// The first of http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY that is set.
Proxy ProxyFromEnvironment();

// The proxy of the environment and the variable it came from (empty when none is
// set; the proxy's host is empty too when the variable holds no usable address).
struct ProxySetting {
  std::string variable;
  Proxy proxy;
};
ProxySetting ProxySettingFromEnvironment();

// "host:port", or "host" when the variable named no port; never the credentials a
// variable may hold.
std::string ProxyAddress(const Proxy& proxy);

}  // namespace kx
