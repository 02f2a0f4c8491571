// Whether the file the launcher holds open is the image its process runs,
// decided from the names the system gives the two. Kept free of the platform
// so the decision is tested natively: Wine cannot show it (below).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace lumo {

// The device a drive letter stands for ("Z:" -> "\Device\HarddiskVolume2"),
// when it has one.
using DeviceOfDrive = std::function<std::optional<std::string>(std::string_view drive)>;

// Passes when the open file's name (its final path in the NT form and as it
// was opened, "\Device\HarddiskVolume3\Users\…\setup.exe") names the mapped
// image (as Windows names it, in the same form; Wine writes "\??\Z:\…", whose
// drive deviceOfDrive resolves). On Windows both names follow their file
// rather than the path: when the file the process was started from was renamed
// away and another put at its path before the launcher opened it, they differ.
// Both are made by the same query from the same path, so they are compared
// exactly; letter case counts, as it does in a case-sensitive folder. Fails
// with "открыт %s, а запущен %s". Wine keeps the name a file was opened under
// through a rename by another handle, so there a swap passes unseen.
Status checkSameImage(std::string_view openName, std::string_view mappedName,
                      const DeviceOfDrive& deviceOfDrive);

}  // namespace lumo
