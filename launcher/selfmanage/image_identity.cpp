#include "selfmanage/image_identity.h"

#include "base/text.h"

namespace lumo {

namespace {

// The mapped name in the open file's form: Wine's "\??\Z:\…" with its drive
// replaced by the device; any other name as it is.
std::optional<std::string> deviceForm(std::string_view mapped, const DeviceOfDrive& deviceOfDrive) {
  constexpr std::string_view kDosDevices = "\\??\\";
  if (mapped.substr(0, kDosDevices.size()) != kDosDevices) return std::string(mapped);
  const std::string_view rest = mapped.substr(kDosDevices.size());
  const bool drive = rest.size() >= 3 && rest[1] == ':' && rest[2] == '\\' &&
                     ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  if (!drive) return std::nullopt;
  auto device = deviceOfDrive(rest.substr(0, 2));
  if (!device || device->empty()) return std::nullopt;
  return *device + std::string(rest.substr(2));
}

}  // namespace

Status checkSameImage(std::string_view openName, std::string_view mappedName,
                      const DeviceOfDrive& deviceOfDrive) {
  auto mapped = deviceForm(mappedName, deviceOfDrive);
  if (mapped && !openName.empty() && *mapped == openName) return {};
  return Error(format("открыт %s, а запущен %s", openName, mappedName));
}

}  // namespace lumo
