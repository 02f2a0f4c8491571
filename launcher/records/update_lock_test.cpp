#include "records/update_lock.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "base/fs.h"
#include "base/paths.h"
#include "base/stop.h"
#include "base/syserror.h"
#include "base/text.h"
#include "records/data_folder.h"
#include "records/folder_rights.h"
#include "records/folder_security.h"
#include "support/tempdir.h"

namespace lumo {
namespace {

// A run that finds the lock held waits; a stop ends the wait; once the lock is
// let go the next run has it.
TEST(UpdateLock, ASecondRunWaitsUntilTheFirstLetsGo) {
  TempDir data;
  const std::string path = DataFolder(data.path()).updateLock();
  auto first = takeUpdateLock(path, {});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->held());
  EXPECT_TRUE(pathExists(path));

  std::stop_source stop;
  Status waited;
  std::thread second([&] {
    auto lock = takeUpdateLock(path, stop.get_token());
    waited = lock.ok() ? Status{} : Status(lock.error());
  });
  stop.request_stop();
  second.join();
  ASSERT_TRUE(waited.failed()) << "the lock was had while held";
  EXPECT_TRUE(isStopRequest(waited.error()));

  first = UpdateLock();
  auto again = takeUpdateLock(path, {});
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->held());
}

TEST(UpdateLock, AFolderThatRefusesTheFileIsNotWaitedFor) {
  TempDir data;
  auto lock = takeUpdateLock(joinPath(data.path(), "missing\\update.lock"), {});
  ASSERT_TRUE(lock.ok());
  EXPECT_FALSE(lock->held());
}

// Wine keeps no descriptor on files, so the rights are checked on the
// descriptor the file is made with.
TEST(UpdateLock, OnlySystemAdministratorsAndTheFoldersOwnUserMayOpenIt) {
  const std::string user = "S-1-5-21-1-2-3-1001";
  auto sd = descriptorFrom(updateLockSddl(user));
  ASSERT_TRUE(sd.ok());
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd->get(), &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the folder";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd->get(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  std::set<std::string> granted;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &raw));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(&ace->SidStart, &text));
    granted.insert(utf8(text));
    LocalFree(text);
  }
  EXPECT_EQ(granted, (std::set<std::string>{kSystemSid, kAdministratorsSid, user}));
}

}  // namespace
}  // namespace lumo
