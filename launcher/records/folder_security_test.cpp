// The system's reading of the descriptors the data folder is given. Wine keeps
// no descriptor on files, so what a folder would carry on Windows is checked
// on the converted descriptor itself.
#include "records/folder_security.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include "base/handle.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {
namespace {

constexpr SECURITY_DESCRIPTOR_CONTROL kDaclFlags = SE_DACL_PRESENT | SE_DACL_PROTECTED;

// The DACL's control flags the system reads from a descriptor's text; none
// when it refuses the text.
SECURITY_DESCRIPTOR_CONTROL daclControl(const std::string& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(utf16(sddl).value().c_str(),
                                                            SDDL_REVISION_1, &sd, nullptr))
    return 0;
  UniqueLocal hold(sd);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(sd, &control, &revision)) return 0;
  return control & kDaclFlags;
}

TEST(FolderSecurity, TheSystemReadsOnlyTheFolderItselfAsProtected) {
  EXPECT_EQ(daclControl(protectedFolderSddl()), kDaclFlags) << protectedFolderSddl();
  EXPECT_EQ(daclControl(inheritedSddl(true)), SE_DACL_PRESENT) << inheritedSddl(true);
  EXPECT_EQ(daclControl(inheritedSddl(false)), SE_DACL_PRESENT) << inheritedSddl(false);
}

}  // namespace
}  // namespace lumo
