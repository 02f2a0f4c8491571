#include "update/signature.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "update/pe_resource.h"

namespace lumo {

namespace {

// The position of a character is its 6-bit value; base64Value is the inverse, so the two must
// change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for anything outside the alphabet, '=' included, so decodeBase64 has to deal with
// padding before it asks here.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One line of a signature file without its line end.
std::optional<rawSignature> signatureOfLine(std::string_view line) {
  // The size check must come before the copy, which reads a full signature: 64 bytes, or 88
  // characters ending in "==".
  auto bytes = decodeBase64(line);
  if (!bytes.ok() || bytes.value().size() != sizeof(rawSignature)) return std::nullopt;
  rawSignature out;
  std::memcpy(out.data(), bytes.value().data(), out.size());
  return out;
}

// True for an empty line too. Spaces beside a signature are not skipped this way and make decoding
// fail.
bool isBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

std::string encodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended over its
    // neighbours.
    const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  // One or two bytes left over are padded with zero bits: "Ma" gives n = 0x4D6100 and comes out as
  // "TWE=".
  if (const std::size_t left = bytes.size() - i; left > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Strict decoding: line breaks, spaces and missing padding are errors, while an empty text decodes
// to an empty string.
Result<std::string> decodeBase64(std::string_view text) {
  const Error bad("не base64");
  if (text.size() % 4 != 0) return bad;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      // Padding only at the end of the text, and only in the last two places.
      if (c == '=' && last && k >= 2) {
        ++padding;
        v[k] = 0;
        continue;
      }
      // Once padding has begun nothing else may follow, so "TQ=A" is refused here.
      if (padding > 0) return bad;
      v[k] = base64Value(c);
      if (v[k] < 0) return bad;
    }
    // "TQ==" gives 0x4D0000 and decodes to "M"; "TR==" gives 0x4D1000, whose leftover bits are not
    // zero, and is refused below.
    const std::uint32_t n =
        static_cast<std::uint32_t>(v[0]) << 18 | static_cast<std::uint32_t>(v[1]) << 12 |
        static_cast<std::uint32_t>(v[2]) << 6 | static_cast<std::uint32_t>(v[3]);
    // Bits that padding leaves over must be zero, so one text spells one value.
    if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)) return bad;
    out += static_cast<char>(n >> 16);
    if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

// One malformed line refuses the whole file, even if other lines are good. Blank lines are skipped
// but still counted, so the number in the error matches what an editor shows.
Result<std::vector<rawSignature>> parseSignatureFile(std::string_view text) {
  std::vector<rawSignature> out;
  std::size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without '\n' this moves past the end of the text and stops the loop.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (isBlank(line)) continue;
    const std::optional<rawSignature> signature = signatureOfLine(line);
    if (!signature)
      return Error(format("строка %d: не подпись (ожидается base64 от 64 байт)", number));
    out.push_back(*signature);
  }
  if (out.empty()) return Error("файл подписи пуст");
  return out;
}

std::string formatSignatureFile(const std::vector<rawSignature>& signatures) {
  std::string out;
  for (const rawSignature& s : signatures) {
    out += encodeBase64(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
    out += '\n';
  }
  return out;
}

Status acceptSignatures(const Sha256::Digest& document, std::string_view signatureFile,
                        const std::vector<publicKey>& keys, const signatureVerifier& verify) {
  LUMO_ASSIGN_OR_RETURN(const std::vector<rawSignature> signatures,
                        parseSignatureFile(signatureFile));
  std::optional<Error> firstFailure;
  for (const rawSignature& signature : signatures) {
    for (const publicKey& key : keys) {
      Result<bool> verified = verify(key, document, signature);
      if (verified.ok() && verified.value()) return {};
      if (!verified.ok() && !firstFailure) firstFailure = verified.error();
    }
  }
  const char* none = "ни одна подпись не подтверждается ключами этого загрузчика";
  if (firstFailure) return wrap(none, *firstFailure);
  return Error(none);
}

// With 64-byte keys, 128 bytes make two keys and 100 are refused. An empty blob is an error as
// well, unlike a missing resource in keysOfBuild.
Result<std::vector<publicKey>> parseKeyBlob(std::string_view blob) {
  if (blob.empty() || blob.size() % sizeof(publicKey) != 0)
    return Error("ключи подписи повреждены");
  std::vector<publicKey> keys(blob.size() / sizeof(publicKey));
  for (std::size_t i = 0; i < keys.size(); ++i)
    std::memcpy(keys[i].data(), blob.data() + i * sizeof(publicKey), sizeof(publicKey));
  return keys;
}

std::string keyBlob(const std::vector<publicKey>& keys) {
  std::string out;
  for (const publicKey& k : keys) out.append(reinterpret_cast<const char*>(k.data()), k.size());
  return out;
}

namespace {

Result<std::vector<resourceEntry>> keysResourceOf(std::string_view image) {
  constexpr std::uint16_t kRcData = 10;
  return resourceEntries(image, kRcData, LUMO_RELEASE_KEYS_RESOURCE);
}

}  // namespace

Result<std::vector<publicKey>> keysOfBuild(std::string_view image) {
  LUMO_ASSIGN_OR_RETURN(const std::vector<resourceEntry> entries, keysResourceOf(image));
  if (entries.empty()) return std::vector<publicKey>();
  if (entries.size() > 1)
    return Error(format("ключи подписи записаны на %d языках, а должны быть на одном",
                        static_cast<int>(entries.size())));
  return parseKeyBlob(entries.front().data);
}

Result<bool> checksSignatures(std::string_view image) {
  LUMO_ASSIGN_OR_RETURN(const std::vector<resourceEntry> entries, keysResourceOf(image));
  return !entries.empty();
}

Result<KeyRing> keysOfRun(const KeyRing& running, std::string_view installed) {
  if (running.enforced) return running;
  auto checks = checksSignatures(installed);
  if (!checks.ok() || !checks.value()) return running;
  auto keys = keysOfBuild(installed);
  if (!keys.ok()) return wrap("установленный загрузчик", keys.error());
  return KeyRing{.enforced = true, .keys = std::move(keys.value())};
}

bool sharesKey(const std::vector<publicKey>& a, const std::vector<publicKey>& b) {
  return std::any_of(a.begin(), a.end(), [&](const publicKey& k) {
    return std::find(b.begin(), b.end(), k) != b.end();
  });
}

}  // namespace lumo
