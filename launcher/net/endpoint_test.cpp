/*
 * Pins down the address functions with literal inputs and expected results; no network is used.
 * The tests with several cases loop over them and add the input to the failure message, so a
 * failing case can be told from its neighbours.
 */
#include "net/endpoint.h"

#include <gtest/gtest.h>

namespace lumo {

TEST(Endpoint, TrimsEveryTrailingSlashOfTheBase) {
  struct Case {
    const char* base;
    const char* want;
  };
  // The last case shows that only the slashes at the end go: the one before "mirror" stays.
  for (const Case& c : {Case{"https://h", "https://h/get/manifest.json"},
                        Case{"https://h/", "https://h/get/manifest.json"},
                        Case{"https://h///", "https://h/get/manifest.json"},
                        Case{"http://h:8080/mirror//", "http://h:8080/mirror/get/manifest.json"}})
    EXPECT_EQ(endpointURL(c.base, "/get/manifest.json"), c.want) << c.base;
}

TEST(Endpoint, FileAddressNamesExactlyThePublishedFile) {
  EXPECT_EQ(fileURL("https://h/", "bin/App.dll"), "https://h/get/files/bin/App.dll");
  // Without the escapes "%20" would name "a b" and "?" or "#" would cut the path.
  EXPECT_EQ(fileURL("https://h", "a%20b?c#d"), "https://h/get/files/a%2520b%3Fc%23d");
}

TEST(Endpoint, SplitsAndEscapesTheRequestTarget) {
  struct Case {
    const char* url;
    bool secure;
    const char* host;
    int port;
    const char* target;
  };
  // The cases also cover an upper-case scheme, a dropped fragment and the default ports. Each
  // Cyrillic letter is two bytes in UTF-8 and so becomes two escapes.
  const Case cases[] = {
      {"https://update.example", true, "update.example", 443, "/"},
      {"HTTP://localhost:8080/get/x?y=1#frag", false, "localhost", 8080, "/get/x?y=1"},
      {"http://[::1]:81/a", false, "::1", 81, "/a"},
      {"https://h/get/files/Мои файлы/a b.dll", true, "h", 443,
       "/get/files/%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B/a%20b.dll"},
      // An existing escape stays; a lone percent sign is escaped.
      {"https://h/a%2520b/100%", true, "h", 443, "/a%2520b/100%25"},
      {"https://h?q", true, "h", 443, "/?q"},
  };
  for (const Case& c : cases) {
    auto p = splitURL(c.url);
    // ASSERT ends the whole test here, because the lines below read a value that a failed result
    // does not have.
    ASSERT_TRUE(p.ok()) << c.url << ": " << p.error().message();
    EXPECT_EQ(p->secure, c.secure) << c.url;
    EXPECT_EQ(p->host, c.host) << c.url;
    EXPECT_EQ(p->port, c.port) << c.url;
    EXPECT_EQ(p->target, c.target) << c.url;
  }
}

// In order: unsupported scheme, no scheme, empty host, port zero, port above 65535, non-digit in
// the port, user name, unclosed bracket. Only the refusal is checked, not the error's text.
TEST(Endpoint, RefusesWhatItCannotRequest) {
  for (const char* url : {"ftp://h/x", "h/x", "https:///x", "https://h:0/", "https://h:70000/",
                          "https://h:8a/", "https://user:pw@h/", "https://[::1/"})
    EXPECT_FALSE(splitURL(url).ok()) << url;
}

}  // namespace lumo
