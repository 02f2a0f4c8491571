/*
 * Stores a release's files as small records that point into shared text blocks. push_back and set
 * both go through fill, which hands the path, and a digest that is not in compact form, to store;
 * reading and comparing go back through text and digestText. A record finds its text by block
 * number and offset, and a block stays where it is until the whole list is cleared, assigned or
 * destroyed, so adding files leaves earlier places valid. The block list, the fill level and the
 * record count belong together and have to be reset together, as clear does.
 */
#include "release/file_list.h"

#include <cstring>
#include <stdexcept>

#include "base/text.h"

namespace lumo {

namespace {

bool isLowerHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Exactly 64 lower-case hex digits: the form whose bytes spell it again.
bool isCompactDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!isLowerHexDigit(c)) return false;
  return true;
}

std::uint32_t textLength(std::string_view text) {
  // The top bit of a path's length marks the digest's form.
  if (text.size() >= 0x80000000u) throw std::length_error("FileList: text too long");
  return static_cast<std::uint32_t>(text.size());
}

}  // namespace

FileList::FileList(std::initializer_list<file> files) {
  for (const file& f : files) push_back(f);
}

// Copying file by file leaves behind texts that set() no longer uses, so a copy can hold less than
// its source.
FileList::FileList(const FileList& other) {
  file f;
  for (std::size_t i = 0; i < other.size(); ++i) {
    other.read(i, f);
    push_back(f);
  }
}

FileList::FileList(FileList&& other) noexcept { *this = std::move(other); }

FileList& FileList::operator=(FileList&& other) noexcept {
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    chunks_ = std::move(other.chunks_);
    current_ = other.current_;
    used_ = other.used_;
    count_ = other.count_;
    // The counters of the source were only copied; left alone, count_ would still promise records
    // whose chunks are gone.
    other.clear();
  }
  return *this;
}

FileList& FileList::operator=(const FileList& other) {
  if (this != &other) {
    // The copy is finished first, so an allocation that throws leaves this list as it was.
    FileList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

FileList& FileList::operator=(std::initializer_list<file> files) {
  clear();
  for (const file& f : files) push_back(f);
  return *this;
}

FileList::Record& FileList::at(std::size_t i) {
  // Record 2500 is slot 452 of chunk 2.
  return chunks_[i / kChunkRecords][i % kChunkRecords];
}

const FileList::Record& FileList::at(std::size_t i) const {
  return chunks_[i / kChunkRecords][i % kChunkRecords];
}

FileList::Place FileList::store(std::string_view bytes) {
  if (bytes.empty()) return {};
  const bool own = bytes.size() > kBlockBytes;
  // Block number 65535 is the last that fits the upper half of a Place.
  if ((own || kBlockBytes - used_ < bytes.size()) && blocks_.size() >= kMostBlocks)
    throw std::length_error("FileList: too much text");
  if (own) {
    // A block of its own; the shared block being filled stays the current one.
    blocks_.emplace_back(new char[bytes.size()]);
    std::memcpy(blocks_.back().get(), bytes.data(), bytes.size());
    return {static_cast<std::uint32_t>(blocks_.size() - 1) << 16};
  }
  if (kBlockBytes - used_ < bytes.size()) {
    blocks_.emplace_back(new char[kBlockBytes]);
    current_ = blocks_.size() - 1;
    used_ = 0;
  }
  // Block 2 at offset 300 packs to 131372.
  const Place at{static_cast<std::uint32_t>(current_) << 16 | static_cast<std::uint32_t>(used_)};
  std::memcpy(blocks_[current_].get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return at;
}

std::string_view FileList::text(Place at, std::size_t length) const {
  if (length == 0) return {};
  return {blocks_[at.packed >> 16].get() + (at.packed & 0xFFFF), length};
}

std::string_view FileList::digestText(const Record& r, char (&hex)[64]) const {
  if (!(r.pathLength & kBinaryDigest)) return text(r.digest.text.at, r.digest.text.length);
  for (std::size_t k = 0; k < 32; ++k) {
    hex[2 * k] = kLowerHexDigits[r.digest.bytes[k] >> 4];
    hex[2 * k + 1] = kLowerHexDigits[r.digest.bytes[k] & 15];
  }
  return {hex, 64};
}

void FileList::fill(Record& r, const file& f, const Record* was) {
  r.size = f.size;
  const std::uint32_t pathLength = textLength(f.path);
  // When set() keeps the path, its old place is reused and no text is added.
  if (!was || text(was->path, pathLengthOf(*was)) != f.path) r.path = store(f.path);
  r.pathLength = pathLength;
  if (isCompactDigest(f.sha256)) {
    for (std::size_t k = 0; k < 32; ++k)
      r.digest.bytes[k] = static_cast<unsigned char>(hexValue(f.sha256[2 * k]) << 4 |
                                                     hexValue(f.sha256[2 * k + 1]));
    // Set after the plain length was assigned above, which clears the flag of a replaced record.
    r.pathLength |= kBinaryDigest;
  } else {
    r.digest.text.length = textLength(f.sha256);
    r.digest.text.at = store(f.sha256);
  }
}

void FileList::push_back(const file& f) {
  if (count_ == chunks_.size() * kChunkRecords) chunks_.emplace_back(new Record[kChunkRecords]);
  fill(at(count_), f, nullptr);
  // Counted last: if fill throws, the list keeps its old size and the slot is used again.
  ++count_;
}

void FileList::set(std::size_t i, const file& f) {
  const Record was = at(i);
  fill(at(i), f, &was);
}

void FileList::clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  chunks_.clear();
  chunks_.shrink_to_fit();
  current_ = 0;
  // Full from the start, so the first text opens a block.
  used_ = kBlockBytes;
  count_ = 0;
}

const file FileList::operator[](std::size_t i) const {
  file f;
  read(i, f);
  return f;
}

void FileList::read(std::size_t i, file& out) const {
  const Record& r = at(i);
  out.path.assign(text(r.path, pathLengthOf(r)));
  out.size = r.size;
  char hex[64];
  out.sha256.assign(digestText(r, hex));
}

std::string_view FileList::pathAt(std::size_t i) const {
  const Record& r = at(i);
  return text(r.path, pathLengthOf(r));
}

std::int64_t FileList::sizeAt(std::size_t i) const { return at(i).size; }

bool operator==(const FileList& a, const FileList& b) {
  if (a.size() != b.size()) return false;
  // Two buffers, because both digest views are alive during the comparison.
  char hexA[64], hexB[64];
  for (std::size_t i = 0; i < a.size(); ++i) {
    const FileList::Record &ra = a.at(i), &rb = b.at(i);
    if (ra.size != rb.size || a.pathAt(i) != b.pathAt(i) ||
        a.digestText(ra, hexA) != b.digestText(rb, hexB))
      return false;
  }
  return true;
}

}  // namespace lumo
