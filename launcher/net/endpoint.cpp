#include "net/endpoint.h"

#include <cctype>

#include "base/text.h"
#include "net/server_addresses.h"

namespace lumo {

namespace {

void percent(std::string& out, unsigned char c) {
  out += '%';
  out += kUpperHexDigits[c >> 4];
  out += kUpperHexDigits[c & 15];
}

// Characters that may stand as they are in a request target's path and query.
bool plainInTarget(unsigned char c) {
  // A '%' passes this test, so splitURL has to check for it separately.
  if (c <= 0x20 || c >= 0x7f) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}': return false;
    default: return true;
  }
}

}  // namespace

std::string endpointURL(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string out(base);
  out += path;
  return out;
}

std::string fileURL(std::string_view base, std::string_view path) {
  std::string tail(kFilesAddress);
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') percent(tail, static_cast<unsigned char>(c));
    else tail += c;
  }
  return endpointURL(base, tail);
}

Result<UrlParts> splitURL(std::string_view url) {
  UrlParts parts;
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return Error("адрес без схемы: " + std::string(url));
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "https") {
    parts.secure = true;
    parts.port = 443;
  } else if (scheme == "http") {
    parts.port = 80;
  } else {
    return Error("схема адреса не поддерживается: " + std::string(url));
  }
  std::string_view rest = url.substr(colon + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  if (auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (authority.find('@') != std::string_view::npos)
    return Error("имя и пароль в адресе не поддерживаются: " + std::string(url));

  std::string_view host = authority, port;
  // The colons inside an IPv6 literal must not be taken for the port's: "[::1]:81" gives host
  // "::1" and port "81".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return Error("неверный адрес: " + std::string(url));
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Error("неверный адрес: " + std::string(url));
      port = after.substr(1);
    }
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return Error("в адресе нет сервера: " + std::string(url));
  // An empty port, as in "h" or "h:", keeps the scheme's default.
  if (!port.empty()) {
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return Error("неверный порт в адресе: " + std::string(url));
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checked after every digit, so value never exceeds 655359 and a long run of digits cannot
      // wrap around to a valid port.
      if (value > 65535) return Error("неверный порт в адресе: " + std::string(url));
    }
    if (value == 0) return Error("неверный порт в адресе: " + std::string(url));
    parts.port = static_cast<std::uint16_t>(value);
  }
  parts.host = std::string(host);

  if (tail.empty() || tail.front() == '?') parts.target = "/";
  for (std::size_t i = 0; i < tail.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(tail[i]);
    // Both hex digits must lie within tail, so a final "%2" is no escape and becomes "%252".
    if (c == '%' && i + 2 < tail.size() && hexValue(tail[i + 1]) >= 0 &&
        hexValue(tail[i + 2]) >= 0) {
      parts.target += tail.substr(i, 3);
      // The loop's own ++i steps over the third character.
      i += 2;
    } else if (c != '%' && plainInTarget(c)) {
      parts.target += static_cast<char>(c);
    } else {
      percent(parts.target, c);
    }
  }
  return parts;
}

}  // namespace lumo
