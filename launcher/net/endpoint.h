// Addresses of the update server's endpoints and the request target a URL
// becomes on the wire. Pure text work, so it is tested natively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumo {

// The base address with every trailing "/" removed, then the endpoint path
// (which begins with "/"): endpointURL("https://h//", "/get/version") is
// "https://h/get/version".
std::string endpointURL(std::string_view base, std::string_view path);

// The address of a release file: "/get/files/" and the manifest's path, with
// the characters that would otherwise change what is asked for ("%", "?", "#")
// escaped so that the request names exactly the published file.
std::string fileURL(std::string_view base, std::string_view path);

// A URL taken apart for the HTTP client.
struct UrlParts {
  bool secure = false;  // https
  std::string host;     // without the brackets of an IPv6 literal
  std::uint16_t port = 0;
  // Path and query as sent: bytes that may not stand in a request line
  // (spaces, controls, non-ASCII, a "%" that starts no escape) percent-encoded,
  // existing escapes kept. "/" when the URL has no path. No fragment.
  std::string target;
};

// Accepts only http and https URLs with a host; an error names what is wrong.
Result<UrlParts> splitURL(std::string_view url);

}  // namespace lumo
