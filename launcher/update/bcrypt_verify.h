// ECDSA P-256 verification by Windows' own CNG: the launcher carries no
// elliptic-curve code of its own. bcrypt.dll is not a known DLL, so it is bound
// at run time from the system folder only (sysdll.h), never through the import
// table, where a copy planted beside the launcher would be taken.
#pragma once

#include "base/error.h"
#include "update/sha256.h"
#include "update/signature.h"

namespace lumo {

// Whether the signature (r || s) verifies with the key (X || Y) over the
// SHA-256 digest: false when it does not, an error when the check cannot be
// made (bcrypt.dll or its functions missing, a key that is no point on the
// curve). Fits signatureVerifier.
Result<bool> verifyP256(const publicKey& key, const Sha256::Digest& digest,
                        const rawSignature& signature);

}  // namespace lumo
