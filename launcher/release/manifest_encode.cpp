#include "release/manifest_encode.h"

#include "json/json_text.h"

namespace lumo {

namespace {

std::string wholeOf(const std::function<Status(const PieceSink&)>& encode) {
  std::string whole;
  (void)encode([&](std::string_view piece) -> Status {
    whole += piece;
    return {};
  });  // appending cannot fail
  return whole;
}

// The manifest's members after the stamp's, when there is one.
Status encode(const manifest& m, const DocumentStamp* stamp, const PieceSink& put) {
  // Handed out in pieces: a release of a hundred thousand files would
  // otherwise be a second copy of the list in memory.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string out = "{";
  if (stamp) appendStampMembers(out, *stamp, /*indented=*/true);
  out += "\n  \"version\": ";
  appendJsonString(out, m.version);
  out += ",\n  \"entry\": ";
  appendJsonString(out, m.entry);
  out += ",\n  \"files\": [";
  file f;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    m.files.read(i, f);
    out += i == 0 ? "\n    {\n      \"path\": " : ",\n    {\n      \"path\": ";
    appendJsonString(out, f.path);
    out += ",\n      \"size\": ";
    out += std::to_string(f.size);
    out += ",\n      \"sha256\": ";
    appendJsonString(out, f.sha256);
    out += "\n    }";
    if (out.size() >= kPiece) {
      LUMO_RETURN_IF_FAILED(put(out));
      out.clear();
    }
  }
  out += m.files.empty() ? "]\n}" : "\n  ]\n}";
  return put(out);
}

}  // namespace

Status encodeManifest(const manifest& m, const PieceSink& put) { return encode(m, nullptr, put); }

std::string encodeManifest(const manifest& m) {
  return wholeOf([&](const PieceSink& put) { return encode(m, nullptr, put); });
}

std::string encodePublishedManifest(const manifest& m, const DocumentStamp& stamp) {
  return wholeOf([&](const PieceSink& put) { return encode(m, &stamp, put); });
}

}  // namespace lumo
