/*
 * Checks an ECDSA P-256 signature through CNG functions looked up at run time. verifyP256 opens
 * the algorithm provider, imports the public key as a blob and verifies the digest, each step
 * needing the handle from the one before. The two handle classes call through the same shared
 * function table, so they may exist only after it has been found complete. A bad signature is an
 * ordinary false, while a step that cannot be carried out becomes an Error with its status code.
 */
#include "update/bcrypt_verify.h"

#include <windows.h>
// After windows.h, which it relies on.
#include <bcrypt.h>

#include <cstdio>
#include <cstring>

#include "base/sysdll.h"
#include "base/text.h"

namespace lumo {

namespace {

constexpr NTSTATUS kSuccess = 0;
// What BCryptVerifySignature answers for a signature that does not verify.
constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000);

using OpenAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CloseAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
using ImportKeyPairFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE, LPCWSTR,
                                          BCRYPT_KEY_HANDLE*, PUCHAR, ULONG, ULONG);
using DestroyKeyFn = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE);
using VerifySignatureFn = NTSTATUS(WINAPI*)(BCRYPT_KEY_HANDLE, VOID*, PUCHAR, ULONG, PUCHAR, ULONG,
                                            ULONG);

// Each pointer is looked up when the table is built; one that stays null makes complete() false,
// and verifyP256 then calls none of them.
struct bcryptFunctions {
  OpenAlgorithmFn open =
      systemFunction<OpenAlgorithmFn>(L"bcrypt.dll", "BCryptOpenAlgorithmProvider");
  CloseAlgorithmFn close =
      systemFunction<CloseAlgorithmFn>(L"bcrypt.dll", "BCryptCloseAlgorithmProvider");
  ImportKeyPairFn import = systemFunction<ImportKeyPairFn>(L"bcrypt.dll", "BCryptImportKeyPair");
  DestroyKeyFn destroy = systemFunction<DestroyKeyFn>(L"bcrypt.dll", "BCryptDestroyKey");
  VerifySignatureFn verify =
      systemFunction<VerifySignatureFn>(L"bcrypt.dll", "BCryptVerifySignature");

  bool complete() const { return open && close && import && destroy && verify; }
};

const bcryptFunctions& bcrypt() {
  // Built at the first call, by one thread while others wait, and kept from then on; a failed
  // lookup is kept too and not retried.
  static const bcryptFunctions functions;
  return functions;
}

Error bcryptError(const char* what, NTSTATUS status) {
  // Room for "0x", eight digits and the terminating zero: 2 + 8 + 1 = 11.
  char code[11];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  return Error(format("BCrypt: %s: %s", what, code));
}

// The provider and the key, closed on every way out.
class providerHandle {
 public:
  explicit providerHandle(BCRYPT_ALG_HANDLE h) : h_(h) {}
  // Needs a handle that was really opened, so verifyP256 builds this object only after open has
  // succeeded.
  ~providerHandle() { bcrypt().close(h_, 0); }
  providerHandle(const providerHandle&) = delete;
  providerHandle& operator=(const providerHandle&) = delete;
  BCRYPT_ALG_HANDLE get() const { return h_; }

 private:
  BCRYPT_ALG_HANDLE h_;
};

class keyHandle {
 public:
  explicit keyHandle(BCRYPT_KEY_HANDLE h) : h_(h) {}
  ~keyHandle() { bcrypt().destroy(h_); }
  keyHandle(const keyHandle&) = delete;
  keyHandle& operator=(const keyHandle&) = delete;
  BCRYPT_KEY_HANDLE get() const { return h_; }

 private:
  BCRYPT_KEY_HANDLE h_;
};

}  // namespace

Result<bool> verifyP256(const publicKey& key, const Sha256::Digest& digest,
                        const rawSignature& signature) {
  const bcryptFunctions& fn = bcrypt();
  if (!fn.complete()) return Error("BCrypt: нет bcrypt.dll или её функций проверки подписи");
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (NTSTATUS s = fn.open(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0); s != kSuccess)
    return bcryptError("алгоритм ECDSA P-256", s);
  const providerHandle provider(algorithm);

  // The public blob: its header, then X and Y.
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + sizeof(publicKey)];
  // 32 is the length of one coordinate in bytes; the 8-byte header plus X and Y make a 72-byte
  // blob.
  const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, key.data(), key.size());
  BCRYPT_KEY_HANDLE imported = nullptr;
  if (NTSTATUS s = fn.import(provider.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &imported, blob,
                             sizeof blob, 0);
      s != kSuccess)
    return bcryptError("ключ не принят", s);
  // Declared after provider, so it is destroyed first: the key goes before the provider it was
  // imported through.
  const keyHandle handle(imported);

  // CNG takes non-const buffers it only reads.
  Sha256::Digest hash = digest;
  rawSignature sig = signature;
  const NTSTATUS s = fn.verify(handle.get(), nullptr, hash.data(), static_cast<ULONG>(hash.size()),
                               sig.data(), static_cast<ULONG>(sig.size()), 0);
  if (s == kSuccess) return true;
  // Only this status means a checked and refused signature; another failure says nothing about the
  // signature and must not come back as false.
  if (s == kInvalidSignature) return false;
  return bcryptError("проверка подписи", s);
}

}  // namespace lumo
