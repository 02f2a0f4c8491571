// The files of a release: the record of one file and the compact list that
// holds a release's worth of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// file: one file of a release: its path inside the application folder, its
// size and its SHA-256 digest.
struct file {
  std::string path;  // relative to the application folder, "/" separated
  std::int64_t size = 0;
  std::string sha256;  // used as given; never checked for form

  friend bool operator==(const file&, const file&) = default;
};

// The files of a release, held compactly: a release of a hundred thousand
// files is read at every start, and as plain records with a heap block per
// digest it would be most of the launcher's memory. Texts live in fixed-size
// blocks and records in fixed-size chunks, so growing never copies what is
// held, and a digest written as 64 lower-case hex digits (what the publishing
// tool writes) is kept as its 32 bytes. Every other digest is kept as the text
// given, so whatever was read comes back byte for byte.
class FileList {
 public:
  // Texts up to this length share blocks; a longer one gets a block of its own.
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  FileList() = default;
  FileList(std::initializer_list<file> files);
  FileList(const FileList& other);
  // A moved-from list is empty.
  FileList(FileList&& other) noexcept;
  FileList& operator=(const FileList& other);
  FileList& operator=(FileList&& other) noexcept;
  FileList& operator=(std::initializer_list<file> files);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // A copy of one file. Const, so that assigning to a field of it, which
  // could never change the list, does not compile; set() changes a file.
  const file operator[](std::size_t i) const;
  // The same into out, reusing its buffers: for loops over a large list.
  void read(std::size_t i, file& out) const;
  // Valid until clear(), assignment or destruction; never moved by growth.
  std::string_view pathAt(std::size_t i) const;
  std::int64_t sizeAt(std::size_t i) const;

  void push_back(const file& f);
  // Replaces file i. The texts it no longer uses stay held until clear().
  void set(std::size_t i, const file& f);
  // Releases everything held.
  void clear();

  // Yields copies of the files, as operator[] does.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = file;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = const file;

    const_iterator() = default;
    const file operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++i_;
      return was;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    friend class FileList;
    const_iterator(const FileList* list, std::size_t i) : list_(list), i_(i) {}
    const FileList* list_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  friend bool operator==(const FileList& a, const FileList& b);

 private:
  // Where a text starts: its block in the high 16 bits, the offset in it in
  // the low 16 (blocks are 64 KiB; a text of its own starts at 0).
  struct Place {
    std::uint32_t packed;
  };
  struct Record {
    std::int64_t size;
    Place path;
    // The path's length; the top bit set when the digest is the 32 bytes in
    // digest.bytes, clear when it is the text at digest.text.
    std::uint32_t pathLength;
    union {
      unsigned char bytes[32];
      struct {
        Place at;
        std::uint32_t length;
      } text;
    } digest;
  };
  // 48 bytes a file, the 32 of a digest among them.
  static_assert(sizeof(Record) == 48);
  static constexpr std::uint32_t kBinaryDigest = 0x80000000u;
  static constexpr std::size_t kChunkRecords = 1024;
  // What 16 bits of block number reach: 4 GiB of text, far past any release.
  static constexpr std::size_t kMostBlocks = 1 << 16;
  static_assert(kBlockBytes <= 1 << 16, "a Place holds a 16-bit offset");
  static std::uint32_t pathLengthOf(const Record& r) { return r.pathLength & ~kBinaryDigest; }

  Place store(std::string_view text);
  std::string_view text(Place at, std::size_t length) const;
  std::string_view digestText(const Record& r, char (&hex)[64]) const;
  void fill(Record& r, const file& f, const Record* was);
  Record& at(std::size_t i);
  const Record& at(std::size_t i) const;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t current_ = 0;         // the block being filled
  std::size_t used_ = kBlockBytes;  // bytes taken in it; full when there is none
  std::vector<std::unique_ptr<Record[]>> chunks_;
  std::size_t count_ = 0;
};

}  // namespace lumo
