// Finding a resource in the bytes of a Windows program without loading it:
// how the release keys of a launcher build are read before it is swapped in,
// and by the publishing tool on any system.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace lumo {

// The data of the resource of this numeric type and id (its first language),
// as a view into image; nullopt when the program has no such resource. Fails
// when image is not a PE file, or a structure it points to lies outside it.
Result<std::optional<std::string_view>> findResource(std::string_view image, std::uint16_t type,
                                                     std::uint16_t id);

}  // namespace lumo
