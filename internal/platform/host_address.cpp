/*
 * Extracts the host from a URL with libcurl's parser and finds out whether a host leads back to
 * this machine. The second step checks localhost names first, then tests each address from the
 * system resolver until a local one turns up.
 */
#include "internal/platform/host_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "internal/platform/text.h"

namespace platform::net {

namespace {

bool isLocalhostName(std::string_view host) {
  std::string name = text::toLower(host);
  // One trailing dot is dropped, so "localhost." matches as well.
  if (name.ends_with('.')) name.pop_back();
  return name == "localhost" || name.ends_with(".localhost");
}

bool isLocalV4(const in_addr& a) {
  std::uint32_t v = ntohl(a.s_addr);
  return (v >> 24) == 127 || v == 0;
}

bool isLocalV6(const in6_addr& a) {
  if (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a)) return true;
  if (!IN6_IS_ADDR_V4MAPPED(&a)) return false;
  in_addr v4;
  // A mapped address holds its IPv4 part in the last 4 of 16 bytes, already in the network order
  // isLocalV4 expects.
  std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
  return isLocalV4(v4);
}

}  // namespace

Result<std::string> urlHost(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u) return fail("net: url: out of memory");
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return fail("net: url: cannot read " + text);
  char* host = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr)
    return fail("net: url: no host in " + text);
  // libcurl allocated host, so it is copied before curl_free releases it.
  std::string out(host);
  curl_free(host);
  if (out.size() >= 2 && out.front() == '[' && out.back() == ']')
    out = out.substr(1, out.size() - 2);
  return out;
}

std::string localAddressOf(std::string_view host) {
  if (isLocalhostName(host)) return "127.0.0.1";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Fixing the socket type keeps the resolver from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string name(host);
  // A failed lookup leaves no list to free and counts as not local.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return {};
  std::string local;
  char buf[INET6_ADDRSTRLEN] = {};
  for (addrinfo* a = found; a != nullptr && local.empty(); a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
      if (isLocalV4(v4) && inet_ntop(AF_INET, &v4, buf, sizeof buf)) local = buf;
    } else if (a->ai_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
      if (isLocalV6(v6) && inet_ntop(AF_INET6, &v6, buf, sizeof buf)) local = buf;
    }
  }
  freeaddrinfo(found);
  return local;
}

}  // namespace platform::net
