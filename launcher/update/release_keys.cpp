#include "update/release_keys.h"

#include <windows.h>

#include <vector>

#include "base/fs.h"
#include "net/endpoint.h"
#include "net/http.h"
#include "update/bcrypt_verify.h"

namespace lumo {

namespace {

// Far more than the few lines a key change needs; a longer file is refused
// rather than read on, so a server cannot make the launcher verify forever.
constexpr std::size_t kSignatureFileLimit = 16 * 1024;

BOOL CALLBACK addLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) {
  reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
  return TRUE;
}

KeyRing readOwnKeys() {
  KeyRing ring;
  HMODULE self = GetModuleHandleW(nullptr);
  const LPCWSTR id = MAKEINTRESOURCEW(LUMO_RELEASE_KEYS_RESOURCE);
  if (!FindResourceW(self, id, RT_RCDATA)) return ring;
  ring.enforced = true;
  // FindResourceW takes the entry of the user's language, so a resource in
  // several languages could be made to trust keys that a check of the build's
  // file never saw: such a build accepts nothing, as does one whose languages
  // cannot be listed.
  std::vector<WORD> languages;
  if (!EnumResourceLanguagesW(self, RT_RCDATA, id, addLanguage,
                              reinterpret_cast<LONG_PTR>(&languages)) ||
      languages.size() != 1)
    return ring;
  HRSRC found = FindResourceExW(self, RT_RCDATA, id, languages.front());
  // Resources of the executable stay mapped for the life of the process.
  HGLOBAL loaded = found ? LoadResource(self, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return ring;
  auto keys =
      parseKeyBlob(std::string_view(static_cast<const char*>(bytes), SizeofResource(self, found)));
  if (keys.ok()) ring.keys = std::move(keys.value());
  return ring;
}

// The file's name for the errors: "manifest.json.sig".
std::string fileName(std::string_view endpoint) {
  return std::string(endpoint.substr(endpoint.rfind('/') + 1));
}

Result<std::string> fetchSignatureFile(const std::string& relay, std::string_view endpoint,
                                       std::stop_token stop) {
  LUMO_ASSIGN_OR_RETURN(const auto reply, httpGetOk(endpointURL(relay, endpoint), kManifestTimeout,
                                                    BodyReading::inReader, std::move(stop)));
  LUMO_ASSIGN_OR_RETURN(std::string text, readUpTo(*reply, kSignatureFileLimit + 1));
  if (text.size() > kSignatureFileLimit) return Error("файл подписи длиннее 16 КиБ");
  return text;
}

}  // namespace

const KeyRing& builtInKeys() {
  static const KeyRing ring = readOwnKeys();
  return ring;
}

Result<KeyRing> keysOfRun(const std::string& installedLauncher) {
  const KeyRing& own = builtInKeys();
  if (own.enforced) return own;
  auto image = readFile(installedLauncher);
  if (!image.ok() && image.error().kind() == ErrorKind::notFound) return own;
  if (!image.ok()) return wrap("установленный загрузчик", image.error());
  return keysOfRun(own, image.value());
}

Status checkSignedDocument(const std::string& relay, std::string_view endpoint,
                           const Sha256::Digest& digest, const KeyRing& keys,
                           std::stop_token stop) {
  auto text = fetchSignatureFile(relay, endpoint, std::move(stop));
  if (!text.ok()) return wrap(fileName(endpoint), text.error());
  const Status accepted = acceptSignatures(digest, text.value(), keys.keys, verifyP256);
  if (accepted.failed()) return wrap(fileName(endpoint), accepted.error());
  return {};
}

Status checkBuildCarriesKeys(const std::string& path, const KeyRing& keys) {
  LUMO_ASSIGN_OR_RETURN(const std::string image, readFile(path));
  auto carried = keysOfBuild(image);
  if (!carried.ok()) return wrap("новая сборка", carried.error());
  if (!sharesKey(carried.value(), keys.keys))
    return Error("в новой сборке нет ни одного из ключей подписи этого загрузчика");
  return {};
}

}  // namespace lumo
