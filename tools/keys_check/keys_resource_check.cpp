// The check after every link of a launcher: its release keys resource, when it
// has one, has exactly one language entry. Windows loads the entry of the
// user's language while a check of a build's file cannot know that language,
// so a build with several would trust keys that no check saw; the launchers
// refuse such a build, and the build never makes one. Built for the build
// machine from the launcher's own resource reader.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "update/pe_resource.h"
#include "update/release_keys_id.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: keys-resource-check PROGRAM.exe\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be opened\n", argv[1]);
    return 1;
  }
  const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr std::uint16_t kRcData = 10;
  auto entries = lumo::resourceEntries(image, kRcData, LUMO_RELEASE_KEYS_RESOURCE);
  if (!entries.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], entries.error().message().c_str());
    return 1;
  }
  if (entries.value().size() > 1) {
    std::string languages;
    for (const lumo::resourceEntry& e : entries.value()) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04x", e.language);
      languages += (languages.empty() ? "" : ", ") + std::string(hex);
    }
    std::fprintf(stderr,
                 "%s: the release keys resource has %zu language entries (%s); a launcher must "
                 "carry exactly one\n",
                 argv[1], entries.value().size(), languages.c_str());
    return 1;
  }
  return 0;
}
