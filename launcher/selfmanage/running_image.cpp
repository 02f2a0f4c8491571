#include "selfmanage/running_image.h"

#include <windows.h>

#include <psapi.h>

#include <vector>

#include "base/syserror.h"
#include "base/text.h"
#include "selfmanage/image_identity.h"

namespace lumo {

namespace {

// The name of the file this process's image is mapped from, as the system
// keeps it for the mapping.
Result<std::string> mappedImageName() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD n = K32GetMappedFileNameW(GetCurrentProcess(), GetModuleHandleW(nullptr),
                                          name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return lastErrorIn("не узнать имя образа программы");
    // A name that fills the buffer may have been cut.
    if (n < name.size() - 1) return utf8(std::wstring_view(name.data(), n));
    name.resize(name.size() * 2);
  }
}

std::optional<std::string> deviceOfDrive(std::string_view drive) {
  wchar_t target[MAX_PATH];
  if (!QueryDosDeviceW(utf16(drive).value_or(L"").c_str(), target, MAX_PATH)) return std::nullopt;
  // The first of the names the drive stands for.
  return utf8(target);
}

}  // namespace

RunningImage RunningImage::ofThisProcess() {
  auto self = exePath();
  if (!self.ok()) return {};
  auto mapped = mappedImageName();
  RunningImage image = open(*self, mapped.ok() ? *mapped : std::string());
  if (image.opened() && !mapped.ok()) image.identity_ = mapped.error();
  return image;
}

RunningImage RunningImage::open(const std::string& path, const std::string& mappedName) {
  RunningImage image;
  image.path_ = path;
  auto file = DiskFile::open(path, DiskFile::Mode::readHeld);
  if (!file.ok()) return image;
  image.file_.emplace(std::move(file.value()));
  auto name = image.file_->systemName();
  image.identity_ =
      name.ok() ? checkSameImage(*name, mappedName, deviceOfDrive) : Status(name.error());
  return image;
}

Result<std::string> RunningImage::readAll() {
  if (!file_) return Error("файл не открыт: " + path_);
  return file_->readToEnd();
}

}  // namespace lumo
