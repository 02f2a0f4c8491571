// The built launcher read back the way Windows and a support person read it:
// the application manifest through the loader's own activation context, and
// the version information through the version API behind the file's
// properties.
#include <windows.h>

#include <objbase.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/handle.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "expected_settings.h"
#include "resources/build_id.h"

namespace lumo::e2e {
namespace {

struct ActCtxCloser {
  void operator()(HANDLE h) const { ReleaseActCtx(h); }
};

// The activation context the loader builds from the executable's manifest.
HANDLE manifestContext() {
  const std::wstring exe = utf16(launcherExe()).value();
  ACTCTXW ac{};
  ac.cbSize = sizeof ac;
  ac.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  ac.lpSource = exe.c_str();
  ac.lpResourceName = MAKEINTRESOURCEW(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
  return CreateActCtxW(&ac);
}

// The supportedOS entries as the loader lists them. Newer systems (and Wine)
// give each element a MaxVersionTested field, older ones do not; the size
// returned tells the layouts apart.
std::set<std::string> supportedOS(HANDLE ctx) {
  std::vector<char> buf(4096);
  SIZE_T got = 0;
  if (!QueryActCtxW(0, ctx, nullptr, CompatibilityInformationInActivationContext, buf.data(),
                    buf.size(), &got))
    return {};
  DWORD count = 0;
  std::memcpy(&count, buf.data(), sizeof count);
  std::size_t offset = 4, stride = 20;
  if (got == 8 + count * 32) offset = 8, stride = 32;
  std::set<std::string> ids;
  for (DWORD i = 0; i < count; ++i) {
    GUID id;
    DWORD type;
    std::memcpy(&id, buf.data() + offset + i * stride, sizeof id);
    std::memcpy(&type, buf.data() + offset + i * stride + sizeof id, sizeof type);
    if (type != 1) continue;  // ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS
    wchar_t text[64];
    StringFromGUID2(id, text, 64);
    ids.insert(utf8(text));
  }
  return ids;
}

TEST(Resources, TheManifestAsksForNoElevationNamesWindows7To11AndIsLongPathAware) {
  HANDLE raw = manifestContext();
  ASSERT_NE(raw, INVALID_HANDLE_VALUE)
      << "the loader refused the manifest: " << lastError().message();
  std::unique_ptr<void, ActCtxCloser> ctx(raw);

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
  SIZE_T got = 0;
  ASSERT_TRUE(QueryActCtxW(0, raw, nullptr, RunlevelInformationInActivationContext, &level,
                           sizeof level, &got));
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(level.UiAccess, 0u);

  EXPECT_EQ(supportedOS(raw), (std::set<std::string>{
                                  "{35138B9A-5D96-4FBD-8E2D-A2440225F93A}",  // Windows 7
                                  "{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}",  // Windows 8
                                  "{1F676C76-80E1-4239-95BB-83D0F6D0DA78}",  // Windows 8.1
                                  "{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}",  // Windows 10 and 11
                              }));

  wchar_t value[16] = {};
  SIZE_T n = 0;
  ASSERT_TRUE(QueryActCtxSettingsW(0, raw, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                   L"longPathAware", value, 16, &n))
      << lastError().message();
  EXPECT_STREQ(value, L"true");
}

class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    const std::wstring w = utf16(path).value();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(w.c_str(), &ignored);
    if (size == 0) return;
    data_.resize(size);
    if (!GetFileVersionInfoW(w.c_str(), 0, size, data_.data())) data_.clear();
  }
  bool ok() const { return !data_.empty(); }
  const VS_FIXEDFILEINFO* fixed() const {
    void* p = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(data_.data(), L"\\", &p, &n) || n < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(p);
  }
  // A string of the Russian, UTF-16 block, or "<missing>".
  std::string text(const char* name) const {
    std::wstring key = L"\\StringFileInfo\\041904B0\\" + utf16(name).value();
    void* p = nullptr;
    UINT n = 0;
    if (!VerQueryValueW(data_.data(), key.c_str(), &p, &n) || !p) return "<missing>";
    return utf8(static_cast<const wchar_t*>(p));
  }

 private:
  std::vector<char> data_;
};

TEST(Resources, VersionInformationNamesTheProductTheBuildAndItsCommit) {
  VersionInfo v(launcherExe());
  ASSERT_TRUE(v.ok()) << lastError().message();
  EXPECT_EQ(v.text("ProductName"), kLauncherName);
  EXPECT_EQ(v.text("FileDescription"), kLauncherName);
  EXPECT_EQ(v.text("OriginalFilename"), kInstalledName);
  EXPECT_EQ(v.text("CompanyName"), LUMO_EXPECT_COMPANY);
  EXPECT_EQ(v.text("LegalCopyright"), LUMO_EXPECT_COPYRIGHT);

  // The commit the build was made from, as a short hash; "-modified" when the
  // sources differed from it, "unknown" outside a checkout.
  const std::string id = v.text("BuildId");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{12}(-modified)?|unknown"))) << id;
  EXPECT_EQ(id, LUMO_BUILD_ID) << "the executable is older than the build's record of its commit";
  EXPECT_EQ(v.text("FileVersion"), LUMO_FILE_VERSION_TEXT);
  EXPECT_EQ(v.text("ProductVersion"), std::string(LUMO_FILE_VERSION_TEXT) + " (" + id + ")");

  // The numbers Windows compares agree with the text.
  const VS_FIXEDFILEINFO* f = v.fixed();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->dwSignature, VS_FFI_SIGNATURE);
  const std::string numbers = std::to_string(HIWORD(f->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(f->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(f->dwFileVersionLS)) + "." +
                              std::to_string(LOWORD(f->dwFileVersionLS));
  EXPECT_EQ(numbers, LUMO_FILE_VERSION_TEXT);
  EXPECT_EQ(f->dwProductVersionMS, f->dwFileVersionMS);
  EXPECT_EQ(f->dwProductVersionLS, f->dwFileVersionLS);
  EXPECT_EQ(f->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
}  // namespace lumo::e2e
