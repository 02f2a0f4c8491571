// The smallest Windows program file that holds given resources: headers, one
// ".rsrc" section and its resource tree, no code. For the tests that read a
// build's resources off its bytes on any system. Header-only and free of
// Windows headers, so native tests use it too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumo::testing {

struct resourceItem {
  std::uint16_t type;
  std::uint16_t id;
  std::string data;
  // Items of one type and id in several languages make one resource with
  // several language entries.
  std::uint16_t language = 1049;
};

namespace pe_detail {

inline void put16(std::string& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
// A resource directory with room for its entries; returns its offset.
inline std::size_t directory(std::string& b, std::uint32_t named, std::uint32_t numbered) {
  const std::size_t at = b.size();
  b.resize(at + 16 + 8 * (named + numbered));
  put16(b, at + 12, named);
  put16(b, at + 14, numbered);
  return at;
}

}  // namespace pe_detail

// A PE32+ file (PE32 with pe32) whose resources are the items, each under its
// type, id and language. The tree also holds a type by name ahead of the
// numbered ones, as real resource scripts make.
inline std::string makeProgram(const std::vector<resourceItem>& items, bool pe32 = false) {
  using namespace pe_detail;
  constexpr std::uint32_t kSectionAddress = 0x1000, kFileAlign = 0x200;
  // type -> id -> language -> item, each level in ascending order as linkers
  // sort them.
  std::map<std::uint16_t, std::map<std::uint16_t, std::map<std::uint16_t, const resourceItem*>>>
      types;
  for (const resourceItem& item : items) types[item.type][item.id][item.language] = &item;

  std::string rs;
  const std::size_t root = directory(rs, 1, static_cast<std::uint32_t>(types.size()));
  // The named type: its name and an empty directory.
  const std::size_t name = rs.size();
  put16(rs, name, 3);
  rs += std::string("X\0Y\0Z\0", 6);
  const std::size_t namedDir = directory(rs, 0, 0);
  put32(rs, root + 16, 0x80000000u | static_cast<std::uint32_t>(name));
  put32(rs, root + 20, 0x80000000u | static_cast<std::uint32_t>(namedDir));
  std::size_t typeEntry = root + 24;
  std::vector<std::pair<std::size_t, const resourceItem*>> leaves;  // data entry offset, item
  for (const auto& [type, ids] : types) {
    const std::size_t idDir = directory(rs, 0, static_cast<std::uint32_t>(ids.size()));
    put32(rs, typeEntry, type);
    put32(rs, typeEntry + 4, 0x80000000u | static_cast<std::uint32_t>(idDir));
    typeEntry += 8;
    std::size_t idEntry = idDir + 16;
    for (const auto& [id, languages] : ids) {
      const std::size_t languageDir =
          directory(rs, 0, static_cast<std::uint32_t>(languages.size()));
      put32(rs, idEntry, id);
      put32(rs, idEntry + 4, 0x80000000u | static_cast<std::uint32_t>(languageDir));
      idEntry += 8;
      std::size_t languageEntry = languageDir + 16;
      for (const auto& [language, item] : languages) {
        const std::size_t dataEntry = rs.size();
        rs.resize(dataEntry + 16);
        put32(rs, languageEntry, language);
        put32(rs, languageEntry + 4, static_cast<std::uint32_t>(dataEntry));
        languageEntry += 8;
        leaves.push_back({dataEntry, item});
      }
    }
  }
  for (const auto& [entry, item] : leaves) {
    const std::size_t at = rs.size();
    rs += item->data;
    put32(rs, entry, kSectionAddress + static_cast<std::uint32_t>(at));
    put32(rs, entry + 4, static_cast<std::uint32_t>(item->data.size()));
    rs.resize((rs.size() + 7) / 8 * 8);
  }
  const std::uint32_t virtualSize = static_cast<std::uint32_t>(rs.size());
  rs.resize((rs.size() + kFileAlign - 1) / kFileAlign * kFileAlign);

  std::string b(kFileAlign, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  const std::size_t coff = 0x44, optional = coff + 20;
  const std::uint32_t optionalSize = pe32 ? 224 : 240;
  put16(b, coff, pe32 ? 0x14C : 0x8664);
  put16(b, coff + 2, 1);
  put16(b, coff + 16, optionalSize);
  put16(b, coff + 18, 0x22);
  put16(b, optional, pe32 ? 0x10B : 0x20B);
  const std::size_t directories = optional + (pe32 ? 96 : 112);
  put32(b, optional + (pe32 ? 92 : 108), 16);
  put32(b, directories + 16, kSectionAddress);
  put32(b, directories + 20, virtualSize);
  const std::size_t section = optional + optionalSize;
  b.replace(section, 5, ".rsrc");
  put32(b, section + 8, virtualSize);
  put32(b, section + 12, kSectionAddress);
  put32(b, section + 16, static_cast<std::uint32_t>(rs.size()));
  put32(b, section + 20, kFileAlign);
  return b + rs;
}

}  // namespace lumo::testing
