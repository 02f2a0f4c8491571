// File digests, the comparison of a file with known content, and the one
// verified download that both the release files and the launcher build use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/fs.h"
#include "net/http.h"
#include "release/manifest.h"
#include "update/sha256.h"

namespace lumo {

// The SHA-256 of all of the file's bytes as 64 lower-case hexadecimal digits.
// Streams the file through a small buffer; the file system's error otherwise.
Result<std::string> hashOf(const std::string& path);

// The one comparison of a file with known content: its length first, so a file
// of another length is never read, then its digest with the expected one as
// text (case counts). expectedDigest is asked for only when the lengths agree.
// A folder in the file's place answers no. Fails with the file system's error,
// or expectedDigest's, when the metadata or a digest cannot be had.
Result<bool> hasContent(const std::string& path, std::int64_t size,
                        const std::function<Result<std::string>()>& expectedDigest);

// Whether the file at target has the listed size and digest. Only size and
// sha256 of f are consulted; a file of another length is not read. Every
// failure counts as no.
bool matches(const std::string& target, const file& f);

// Called with the byte count of every read that delivered data, before the
// next read starts.
using ProgressCallback = std::function<void(std::int64_t)>;

// The calling thread's buffer for reading files and bodies: one per thread for
// all it reads, since a fresh one this large comes from the system each time
// and faults in page by page. Never filled ahead, so pages no read reaches are
// never touched.
std::span<char> threadBuffer();

// How the copy of a body into a file ended, which decides what becomes of the
// file: a transfer that broke leaves bytes worth keeping, a failed write or a
// body past its bound leaves none.
enum class CopyEnd { complete, readFailed, writeFailed, tooLong, interrupted };
struct BodyCopy {
  CopyEnd end = CopyEnd::complete;
  Status error{};
  std::int64_t held = 0;  // bytes in the file
};
struct CopyLimits {
  // The file holds this many bytes already; the body continues them.
  std::int64_t held = 0;
  // The file may not grow past this (the listed size).
  std::int64_t bound = INT64_MAX;
  // Why to give up before the next read, if at all (may be empty).
  std::function<Status()> interruption{};
  // After each piece is written and hashed, with the bytes now held and the
  // piece's length (may be empty).
  std::function<void(std::int64_t held, std::size_t n)> copied{};
  // When not empty, a failed write is reported as "не записать <this>: <error>".
  std::string nameInWriteErrors{};
};
// Copies the reply's body to its end into out, feeding every piece to sha as
// it is written, so nothing is read back. A piece that would take the file
// past the bound is not written: the copy ends tooLong.
BodyCopy copyBody(HttpReply& reply, DiskFile& out, Sha256& sha, const CopyLimits& limits);

// One verified download.
struct VerifiedFetch {
  std::string url{};
  // Bounds the whole exchange, reading the body to its end included.
  std::chrono::milliseconds timeout{0};
  // Created or truncated, and written from the first byte.
  std::string dest{};
  // The digest the bytes must have, compared as text.
  std::string expected{};
  // May be empty.
  ProgressCallback onBytes{};
  // Whether a failed write is reported as "не записать <dest>: <error>".
  bool nameDestInWriteErrors = false;
  // The most bytes the body may have; one more ends the transfer with
  // "ответ длиннее файла: больше N байт" (body_bound.h).
  std::int64_t maxBytes = INT64_MAX;
  // A stop request ends the transfer at its next read with stopRequestError()
  // (base/stop.h).
  std::stop_token stop{};
};

// GETs the url and copies the body into dest, hashing every piece as it is
// written, so nothing is read back. Fails with the transport error, "сервер
// ответил %s" for any status but 200 (kind replyStatus; the body then unread),
// dest's open, write or read error, a body past maxBytes, or "отпечаток не
// совпал" (kind digestMismatch) when the digest of the bytes received differs.
// dest is untouched when the request fails; after dest was opened, a failed
// transfer or digest leaves it, partly or wholly written. The reply is closed
// on every way out.
Status fetchVerified(const VerifiedFetch& job);

}  // namespace lumo
