// Finding a resource in the bytes of a Windows program without loading it:
// how the release keys of a launcher build are read before it is swapped in,
// and by the publishing tool on any system.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace lumo {

// One language entry of a resource: its language and its data, a view into
// the image.
struct resourceEntry {
  std::uint16_t language;
  std::string_view data;
};

// Every language entry of the resource of this numeric type and id, in the
// order of the program's tree (which the linker sorts by language); empty
// when the program has no such resource. Which entry Windows loads depends on
// the user's language, so a caller that trusts the data must first see that
// there is exactly one. Fails when image is not a PE file, or a structure it
// points to lies outside it.
Result<std::vector<resourceEntry>> resourceEntries(std::string_view image, std::uint16_t type,
                                                   std::uint16_t id);

}  // namespace lumo
