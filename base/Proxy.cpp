/*
 * Parses a proxy variable's value into a host and an optional port. It strips the scheme, any
 * credentials and any path, then splits off the port, with a bracketed IPv6 host kept whole. Every
 * malformed value gives an empty Proxy, which means no proxy. ProxySettingFromEnvironment tries
 * the variables in a fixed order and stops at the first that is set and non-empty.
 */
#include "Proxy.h"

#include <cstdlib>

namespace kx {

Proxy ParseProxy(const std::string& value) {
  Proxy proxy;
  std::string rest = value;
  if (const std::size_t scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  // Credentials in the variable are not used: the login comes from the settings.
  if (const std::size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  // A path after the address is dropped.
  if (const std::size_t slash = rest.find('/'); slash != std::string::npos) rest = rest.substr(0, slash);
  std::string port_text;
  // "[::1]:8080" gives host "[::1]" with its brackets kept and port 8080. Text after ']' that is
  // not ':' is ignored.
  if (!rest.empty() && rest[0] == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) return Proxy{};
    if (close + 1 < rest.size() && rest[close + 1] == ':') port_text = rest.substr(close + 2);
    rest = rest.substr(0, close + 1);
  } else if (const std::size_t colon = rest.rfind(':'); colon != std::string::npos) {
    port_text = rest.substr(colon + 1);
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) return Proxy{};
  if (!port_text.empty()) {
    char* end = nullptr;
    const long port = std::strtol(port_text.c_str(), &end, 10);
    // "host:" leaves an empty port text, so the host is kept with port 0. "host:80x" or
    // "host:70000" gives no proxy at all.
    if (*end != '\0' || port <= 0 || port > 65535) return Proxy{};
    proxy.port = static_cast<std::uint16_t>(port);
  }
  proxy.host = rest;
  return proxy;
}

ProxySetting ProxySettingFromEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
    const char* value = std::getenv(name);
    // A set but unusable value still ends the search, so later variables are not tried.
    if (value != nullptr && *value != '\0') return {name, ParseProxy(value)};
  }
  return {};
}

Proxy ProxyFromEnvironment() { return ProxySettingFromEnvironment().proxy; }

std::string ProxyAddress(const Proxy& proxy) {
  if (proxy.host.empty()) return std::string();
  return proxy.port == 0 ? proxy.host : proxy.host + ":" + std::to_string(proxy.port);
}

}  // namespace kx
