#include "update/release_keys.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/stop.h"
#include "net/server_addresses.h"
#include "support/signing.h"
#include "support/tempdir.h"
#include "support/test_keys.h"
#include "support/test_server.h"

namespace lumo {
namespace {

// A stop that comes while the signature file is being asked for ends the
// check there, as a stop, rather than after the request's 30 s time-out: the
// server holds the reply back for as long as it runs, so without the stop the
// check could only end with the time-out's error.
TEST(SignedDocument, AStopEndsTheRequestForTheSignatureFile) {
  TempDir tmp;
  testing::FaultServer server(tmp.path());
  const std::string address = signatureAddress(kManifestAddress);
  server.set(address, testing::stallFault());
  const KeyRing keys{true, {testing::publicKeyOf(testing::kReleaseKey1)}};

  std::stop_source stop;
  std::thread stopper([&] {
    // Once the request is in, the stop can only reach it through the token.
    while (server.requests().empty()) Sleep(20);
    stop.request_stop();
  });
  const Status checked =
      checkSignedDocument(server.base(), address, Sha256::Digest{}, keys, stop.get_token());
  stopper.join();
  ASSERT_TRUE(checked.failed());
  EXPECT_TRUE(isStopRequest(checked.error())) << checked.error().message();
  EXPECT_EQ(checked.error().message().rfind("manifest.json.sig: ", 0), 0u)
      << checked.error().message();
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/get/manifest.json.sig"});
}

}  // namespace
}  // namespace lumo
