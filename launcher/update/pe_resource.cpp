#include "update/pe_resource.h"

#include <cstddef>
#include <optional>

namespace lumo {

namespace {

// Little-endian reads that answer false instead of reading past the end.
class reader {
 public:
  explicit reader(std::string_view bytes) : bytes_(bytes) {}

  bool u16(std::size_t at, std::uint32_t& out) const { return read(at, 2, out); }
  bool u32(std::size_t at, std::uint32_t& out) const { return read(at, 4, out); }
  bool has(std::size_t at, std::size_t n) const {
    return at <= bytes_.size() && n <= bytes_.size() - at;
  }
  std::string_view bytes() const { return bytes_; }

 private:
  bool read(std::size_t at, std::size_t n, std::uint32_t& out) const {
    if (!has(at, n)) return false;
    out = 0;
    for (std::size_t i = n; i-- > 0;) out = out << 8 | static_cast<unsigned char>(bytes_[at + i]);
    return true;
  }
  std::string_view bytes_;
};

Error notAProgram(std::string_view why) {
  return Error("не программа Windows: " + std::string(why));
}

// The resource section: where its bytes lie in the file and at which address
// the image places them; resource structures point by address.
struct resourceSection {
  std::string_view bytes;
  std::uint32_t address = 0;
};

// Where the resource directory lies, or nullopt when the program has none.
Result<std::optional<resourceSection>> locateResources(const reader& in) {
  std::uint32_t peAt = 0, signature = 0, sections = 0, optionalSize = 0, magic = 0;
  if (!in.has(0, 2) || in.bytes().substr(0, 2) != "MZ") return notAProgram("нет заголовка MZ");
  if (!in.u32(0x3C, peAt) || !in.u32(peAt, signature) || signature != 0x00004550)
    return notAProgram("нет заголовка PE");
  const std::size_t coff = std::size_t{peAt} + 4, optional = coff + 20;
  if (!in.u16(coff + 2, sections) || !in.u16(coff + 16, optionalSize) || !in.u16(optional, magic))
    return notAProgram("заголовок обрезан");
  // PE32 and PE32+ differ in where the table of data directories starts.
  std::size_t directories = 0, countAt = 0;
  if (magic == 0x10B) {
    countAt = optional + 92;
    directories = optional + 96;
  } else if (magic == 0x20B) {
    countAt = optional + 108;
    directories = optional + 112;
  } else {
    return notAProgram("неизвестный вид заголовка");
  }
  std::uint32_t count = 0, address = 0, size = 0;
  if (!in.u32(countAt, count)) return notAProgram("заголовок обрезан");
  constexpr std::uint32_t kResourceDirectory = 2;
  if (count <= kResourceDirectory) return std::optional<resourceSection>();
  const std::size_t entry = directories + 8 * kResourceDirectory;
  if (entry + 8 > optional + optionalSize || !in.u32(entry, address) || !in.u32(entry + 4, size))
    return notAProgram("заголовок обрезан");
  if (address == 0 || size == 0) return std::optional<resourceSection>();
  const std::size_t table = optional + optionalSize;
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::size_t at = table + 40 * std::size_t{i};
    std::uint32_t virtualSize = 0, start = 0, rawSize = 0, rawAt = 0;
    if (!in.u32(at + 8, virtualSize) || !in.u32(at + 12, start) || !in.u32(at + 16, rawSize) ||
        !in.u32(at + 20, rawAt))
      return notAProgram("таблица разделов обрезана");
    if (address < start || address - start >= rawSize) continue;
    if (!in.has(rawAt, rawSize)) return notAProgram("раздел ресурсов за концом файла");
    return std::optional<resourceSection>(
        resourceSection{in.bytes().substr(rawAt, rawSize), start});
  }
  return notAProgram("каталог ресурсов вне разделов");
}

Error damaged() { return Error("ресурсы программы повреждены"); }

// Steps from one directory of the resource tree to the entry for id, by its
// offset from the tree's start. nullopt when the directory holds no such
// entry.
Result<std::optional<std::uint32_t>> entryOf(const reader& tree, std::uint32_t directory,
                                             std::uint16_t id) {
  std::uint32_t named = 0, numbered = 0;
  if (!tree.u16(std::size_t{directory} + 12, named) ||
      !tree.u16(std::size_t{directory} + 14, numbered))
    return damaged();
  // Named entries come first; only numbered ones are looked at.
  for (std::uint32_t i = named; i < named + numbered; ++i) {
    const std::size_t at = std::size_t{directory} + 16 + 8 * std::size_t{i};
    std::uint32_t name = 0, target = 0;
    if (!tree.u32(at, name) || !tree.u32(at + 4, target)) return damaged();
    if (name & 0x80000000u) continue;
    if (name == id) return std::optional<std::uint32_t>(target);
  }
  return std::optional<std::uint32_t>();
}

// The next level: a directory, as its offset in the tree.
Result<std::optional<std::uint32_t>> subdirectory(const reader& tree, std::uint32_t directory,
                                                  std::uint16_t id) {
  auto target = entryOf(tree, directory, id);
  if (!target.ok() || !target.value()) return target;
  if (!(*target.value() & 0x80000000u)) return damaged();
  return std::optional<std::uint32_t>(*target.value() & 0x7FFFFFFFu);
}

}  // namespace

Result<std::vector<resourceEntry>> resourceEntries(std::string_view image, std::uint16_t type,
                                                   std::uint16_t id) {
  using entries = std::vector<resourceEntry>;
  const reader in(image);
  LUMO_ASSIGN_OR_RETURN(const std::optional<resourceSection> located, locateResources(in));
  if (!located) return entries();
  const resourceSection& section = *located;
  const reader tree(section.bytes);
  // The tree's three levels: type, id, language.
  LUMO_ASSIGN_OR_RETURN(const std::optional<std::uint32_t> byType, subdirectory(tree, 0, type));
  if (!byType) return entries();
  LUMO_ASSIGN_OR_RETURN(const std::optional<std::uint32_t> byId, subdirectory(tree, *byType, id));
  if (!byId) return entries();
  const std::uint32_t languages = *byId;
  std::uint32_t named = 0, numbered = 0;
  if (!tree.u16(std::size_t{languages} + 12, named) ||
      !tree.u16(std::size_t{languages} + 14, numbered))
    return damaged();
  entries found;
  // Languages are numbers: a named entry here is no linker's work, and is not
  // passed over as the levels above pass names over, since whichever entry
  // the loader picks must be among those the caller sees.
  for (std::uint32_t i = 0; i < named + numbered; ++i) {
    const std::size_t at = std::size_t{languages} + 16 + 8 * std::size_t{i};
    std::uint32_t language = 0, leaf = 0, address = 0, size = 0;
    if (!tree.u32(at, language) || !tree.u32(at + 4, leaf)) return damaged();
    if (language > 0xFFFF || (leaf & 0x80000000u)) return damaged();
    if (!tree.u32(leaf, address) || !tree.u32(std::size_t{leaf} + 4, size)) return damaged();
    // The data lies in the same section in every program a linker makes.
    if (address < section.address || !tree.has(address - section.address, size)) return damaged();
    found.push_back({static_cast<std::uint16_t>(language),
                     section.bytes.substr(address - section.address, size)});
  }
  return found;
}

}  // namespace lumo
