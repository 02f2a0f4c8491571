#!/usr/bin/env python3
"""Turns the PEM file named by LUMO_RELEASE_KEYS into the resource that carries
the release keys inside the launcher.

    release-keys.py KEYS.pem OUT_DIR
    release-keys.py --check KEYS.pem

Every block of KEYS.pem must be a public key ("BEGIN PUBLIC KEY") for ECDSA on
P-256, given as an uncompressed point on the curve: exactly what
`openssl pkey -in release.key -pubout` writes. Anything else is refused with a
message that says what to do, and nothing is written; above all a private key
is never built into a program that every user downloads.

With --check it only says whether the file would do. Otherwise it writes
OUT_DIR/release_keys.bin (each key as its 64 raw bytes X || Y, in the
order of the file, duplicates dropped) and OUT_DIR/release_keys.rc, the
resource script that puts that file into the launcher.
"""
import base64
import binascii
import os
import re
import sys

# id-ecPublicKey and prime256v1 (secp256r1).
EC_PUBLIC_KEY = bytes.fromhex("2a8648ce3d0201")
P256 = bytes.fromhex("2a8648ce3d030107")
# The curve: y^2 = x^3 - 3x + b over p.
P = 0xFFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF
B = 0x5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B

BLOCK = re.compile(r"-----BEGIN ([A-Z0-9 ]+)-----(.*?)-----END \1-----", re.S)


class Refused(Exception):
    pass


def der_item(data, at, tag):
    """The content of the DER element with this tag at data[at], and where the
    next element starts."""
    if at + 2 > len(data) or data[at] != tag:
        raise Refused("not the structure of a public key")
    length, at = data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 2 or at + count > len(data):
            raise Refused("not the structure of a public key")
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    if at + length > len(data):
        raise Refused("the key is cut short")
    return data[at:at + length], at + length


def point_of(der):
    """The 64 bytes X || Y of a SubjectPublicKeyInfo for a P-256 key."""
    info, end = der_item(der, 0, 0x30)
    if end != len(der):
        raise Refused("extra bytes after the key")
    algorithm, at = der_item(info, 0, 0x30)
    bits, at = der_item(info, at, 0x03)
    kind, rest = der_item(algorithm, 0, 0x06)
    if kind != EC_PUBLIC_KEY:
        raise Refused("not an elliptic-curve key (ECDSA P-256 keys only)")
    curve, _ = der_item(algorithm, rest, 0x06) if rest < len(algorithm) else (b"", 0)
    if curve != P256:
        raise Refused("not on the curve P-256 (prime256v1); make the key with "
                      "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256")
    if not bits or bits[0] != 0:
        raise Refused("not the structure of a public key")
    point = bits[1:]
    if len(point) == 33 and point[0] in (2, 3):
        raise Refused("a compressed point; write it uncompressed with "
                      "openssl ec -pubin -in KEY -conv_form uncompressed -pubout")
    if len(point) != 65 or point[0] != 4:
        raise Refused("not an uncompressed P-256 point")
    x = int.from_bytes(point[1:33], "big")
    y = int.from_bytes(point[33:], "big")
    if x >= P or y >= P or (y * y - (x * x * x - 3 * x + B)) % P != 0:
        raise Refused("the point does not lie on the curve P-256")
    return point[1:]


def read_keys(path):
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            text = f.read()
    except OSError as e:
        raise Refused(f"cannot read it: {e.strerror}")
    keys = []
    blocks = list(BLOCK.finditer(text))
    if not blocks:
        raise Refused("no PEM block in it; expected one or more "
                      "'-----BEGIN PUBLIC KEY-----' blocks")
    for number, block in enumerate(blocks, 1):
        label, body = block.group(1), block.group(2)
        where = f"block {number} ({label})"
        if "PRIVATE" in label:
            raise Refused(f"{where} is a private key, which must never be built into the "
                          "launcher; give the public key: openssl pkey -in KEY -pubout")
        if label != "PUBLIC KEY":
            raise Refused(f"{where} is not a public key")
        try:
            der = base64.b64decode("".join(body.split()), validate=True)
        except binascii.Error:
            raise Refused(f"{where} is not valid base64")
        try:
            point = point_of(der)
        except Refused as e:
            raise Refused(f"{where}: {e}")
        if point not in keys:
            keys.append(point)
    return keys


def main():
    check_only = len(sys.argv) == 3 and sys.argv[1] == "--check"
    if len(sys.argv) != 3:
        sys.exit("usage: release-keys.py KEYS.pem OUT_DIR | release-keys.py --check KEYS.pem")
    path, out = sys.argv[2 if check_only else 1], sys.argv[2]
    try:
        keys = read_keys(path)
    except Refused as e:
        sys.exit(f"LUMO_RELEASE_KEYS={path}: {e}")
    if check_only:
        return
    os.makedirs(out, exist_ok=True)
    blob = os.path.abspath(os.path.join(out, "release_keys.bin"))
    rc = blob.replace("\\", "\\\\").replace('"', '""')
    with open(blob, "wb") as f:
        f.write(b"".join(keys))
    with open(os.path.join(out, "release_keys.rc"), "w", encoding="utf-8") as f:
        f.write("// Written by scripts/release-keys.py from LUMO_RELEASE_KEYS.\n"
                '#include "update/release_keys_id.h"\n'
                f'LUMO_RELEASE_KEYS_RESOURCE RCDATA "{rc}"\n')
    print(f"release keys: {len(keys)} from {path}")


if __name__ == "__main__":
    main()
