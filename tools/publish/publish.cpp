#include "publish/publish.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "base/paths.h"
#include "base/product_names.h"
#include "base/text.h"
#include "net/server_addresses.h"
#include "release/manifest.h"
#include "release/manifest_encode.h"
#include "release/manifest_parse.h"
#include "release/path_rule.h"
#include "release/version_doc.h"
#include "update/sha256.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumo::publish {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultEntry = kProductProgram;  // what the launcher starts without an entry
// Where new versions of files are written before a rename puts them in place.
// Beside files/, so no product path can name it.
constexpr const char* kStaging = ".publishing";
constexpr std::size_t kBuffer = 1 << 18;
// Ten years and then some: far beyond any schedule, well within the clock.
constexpr int kMaxValidDays = 36500;

std::string utf8(const fs::path& p) {
  const std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

fs::path fromUtf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

// The folder below out that the server's addresses lie in ("get"), and the
// documents and the files' folder in it, named by those addresses.
fs::path treeFolder(const fs::path& out) {
  return out / fromUtf8(kServerFolder.substr(1, kServerFolder.size() - 2));
}
const std::string kManifestFile(inServerFolder(kManifestAddress));
const std::string kVersionFile(inServerFolder(kVersionAddress));
const std::string kSignatureFileSuffix(kSignatureSuffix);

Error ioError(std::string_view what, const fs::path& p, const std::error_code& ec) {
  return Error(format("%s %s: %s", what, utf8(p), ec.message()));
}

// Adds up the bytes read for the caller's progress display.
class Meter {
 public:
  using Report = std::function<void(std::int64_t, std::int64_t)>;
  Meter(const Report& report, std::int64_t total) : report_(report), total_(total) {}
  void startFile() { fileStart_ = done_; }
  // The file is read again from its start.
  void restartFile() {
    done_ = fileStart_;
    tell();
  }
  void add(std::int64_t n) {
    done_ += n;
    tell();
  }

 private:
  void tell() const {
    if (report_) report_(std::min(done_, total_), total_);
  }
  const Report& report_;
  std::int64_t total_, done_ = 0, fileStart_ = 0;
};

// One file of the product, by its "/" path.
struct Source {
  std::string name;
  fs::path path;
  std::int64_t size = 0;
};

// Reads up to n bytes, as many as the stream still has.
std::size_t readSome(std::ifstream& in, char* buf, std::size_t n) {
  in.read(buf, static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in.gcount());
}

// The whole file: the launcher build, a few megabytes.
Result<std::string> readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return Error(format("не открыть %s", utf8(p)));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies the file and hashes the bytes written, in one pass.
Result<file> copyHashed(const fs::path& from, const fs::path& to, Meter& meter) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return Error(format("не открыть %s", utf8(from)));
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return Error(format("не создать %s", utf8(to)));
  Sha256 hash;
  std::vector<char> buf(kBuffer);
  file f;
  while (const std::size_t n = readSome(in, buf.data(), buf.size())) {
    out.write(buf.data(), static_cast<std::streamsize>(n));
    hash.update(buf.data(), n);
    f.size += static_cast<std::int64_t>(n);
    meter.add(static_cast<std::int64_t>(n));
  }
  if (in.bad()) return Error(format("ошибка чтения %s", utf8(from)));
  out.close();
  if (!out) return Error(format("ошибка записи %s", utf8(to)));
  f.sha256 = toHex(hash.finish());
  return f;
}

// When the published copy already holds the source's bytes: the source's size
// and digest. Both are read side by side, so an unchanged file costs no write.
Result<std::optional<file>> hashIfSame(const fs::path& source, const fs::path& published,
                                       Meter& meter) {
  std::ifstream a(source, std::ios::binary), b(published, std::ios::binary);
  if (!a) return Error(format("не открыть %s", utf8(source)));
  if (!b) return std::optional<file>();
  Sha256 hash;
  std::vector<char> bufA(kBuffer), bufB(kBuffer);
  file f;
  for (;;) {
    const std::size_t n = readSome(a, bufA.data(), bufA.size());
    if (a.bad()) return Error(format("ошибка чтения %s", utf8(source)));
    const std::size_t m = readSome(b, bufB.data(), bufB.size());
    if (n != m || std::memcmp(bufA.data(), bufB.data(), n) != 0) return std::optional<file>();
    if (n == 0) break;
    hash.update(bufA.data(), n);
    f.size += static_cast<std::int64_t>(n);
    meter.add(static_cast<std::int64_t>(n));
  }
  f.sha256 = toHex(hash.finish());
  return std::optional<file>(f);
}

// Puts `from` in place of `to` in one step, replacing the file there.
Status replaceWith(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  // MoveFileExW replaces in one step; the runtime's rename may not replace.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
    return ioError("не переименовать в", to, ec);
  }
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return ioError("не переименовать в", to, ec);
#endif
  return {};
}

// Removes a file, a link (not what it points to) or a whole folder, adding the
// number of files and links it held to `count`.
Status removeAll(const fs::path& p, std::size_t& count) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(p, ec))) {
    for (auto it = fs::recursive_directory_iterator(p, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!fs::is_directory(it->symlink_status(ec))) ++count;
  } else {
    ++count;
  }
  fs::remove_all(p, ec);
  if (ec) return ioError("не удалить", p, ec);
  return {};
}

// Makes `dir` a real folder under `base`, creating what is missing. Whatever an
// earlier release left in the way (a file where a folder is wanted, a link) is
// removed first and counted in `removed`; links are never followed.
Status makeFolders(const fs::path& base, const fs::path& dir, std::size_t& removed) {
  fs::path at = base;
  for (const fs::path& part : dir.lexically_relative(base)) {
    if (part == ".") continue;
    at /= part;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(at, ec);
    if (fs::is_directory(st)) continue;
    if (fs::exists(st) || fs::is_symlink(st)) LUMO_RETURN_IF_FAILED(removeAll(at, removed));
    fs::create_directory(at, ec);
    if (ec) return ioError("не создать папку", at, ec);
  }
  return {};
}

// Everything that publishing into one tree needs between its steps.
class Tree {
 public:
  Tree(const fs::path& out, Meter& meter)
      : get_(treeFolder(out)), staging_(get_ / kStaging), meter_(meter) {}

  const fs::path& get() const { return get_; }

  // A tree that was never published into is taken only when it is empty, so
  // that an --out that names the wrong folder costs nothing.
  Status checkShape() const {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(get_, ec);
    if (!fs::exists(st)) return {};
    if (!fs::is_directory(st)) return Error(format("%s есть, но это не папка", utf8(get_)));
    if (fs::is_empty(get_, ec) || fs::exists(get_ / kManifestFile, ec) || fs::exists(staging_, ec))
      return {};
    return Error(
        format("папка %s не пуста, а manifest.json в ней нет: это не опубликованное дерево; "
               "укажите другую --out или очистите её",
               utf8(get_)));
  }

  Status open() {
    std::error_code ec;
    fs::create_directories(get_.parent_path(), ec);
    if (ec) return ioError("не создать папку", get_.parent_path(), ec);
    fs::remove_all(staging_, ec);  // what an interrupted run left
    if (ec) return ioError("не удалить", staging_, ec);
    return makeFolders(get_.parent_path(), staging_, removed_);
  }

  // Publishes one file at `target` under get/ unless it already holds the
  // same bytes; `changed` says whether it was written.
  Result<file> put(const fs::path& source, std::int64_t size, const fs::path& target,
                   bool& changed) {
    changed = false;
    meter_.startFile();
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(target, ec)) &&
        fs::file_size(target, ec) == static_cast<std::uintmax_t>(size) && !ec) {
      LUMO_ASSIGN_OR_RETURN(const std::optional<file> same, hashIfSame(source, target, meter_));
      if (same) return *same;
      meter_.restartFile();
    }
    const fs::path temp = nextTemp();
    Result<file> copied = copyHashed(source, temp, meter_);
    if (copied.ok()) {
      if (Status s = place(temp, target); s.failed()) copied = s.error();
    }
    if (!copied.ok()) {
      fs::remove(temp, ec);
      return copied;
    }
    changed = true;
    return copied;
  }

  // Writes small text (the version document, the manifest) by one replacing
  // rename.
  Status putText(std::string_view bytes, const fs::path& target) {
    const fs::path temp = nextTemp();
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) return Error(format("ошибка записи %s", utf8(temp)));
    }
    return place(temp, target);
  }

  // Ends a run that removes nothing: only the staging folder goes.
  void close() {
    std::error_code ec;
    fs::remove_all(staging_, ec);  // an error leaves it for the next run's open()
  }

  // Removes everything under get/ but `keep` (paths under get/), empty folders
  // and the staging folder included. Returns the number of files of earlier
  // releases removed, those that were in the way of this one's included. On
  // a file system that ignores letter case, a kept file found under another
  // spelling of its name is the kept file, and stays.
  Result<std::size_t> prune(const std::set<fs::path>& keep) {
    std::map<std::string, fs::path> keepByKey;
    for (const fs::path& p : keep) keepByKey.emplace(lowerCase(utf8(p)), p);
    std::vector<fs::path> strays, folders;
    std::error_code ec;
    fs::recursive_directory_iterator it(get_, ec), end;
    if (ec) return ioError("не прочитать", get_, ec);
    for (; it != end; it.increment(ec)) {
      if (ec) return ioError("не прочитать", get_, ec);
      const fs::path rel = it->path().lexically_relative(get_);
      if (*rel.begin() == kStaging) {
        it.disable_recursion_pending();
        continue;
      }
      const fs::file_status st = it->symlink_status(ec);
      if (ec) return ioError("не прочитать", it->path(), ec);
      if (fs::is_directory(st)) {
        folders.push_back(it->path());
        continue;
      }
      if (keep.count(rel)) continue;
      if (auto k = keepByKey.find(lowerCase(utf8(rel)));
          fs::is_regular_file(st) && k != keepByKey.end()) {
        std::error_code eq;
        if (fs::equivalent(it->path(), get_ / k->second, eq)) continue;
      }
      strays.push_back(it->path());
    }
    for (const fs::path& p : strays) {
      fs::remove(p, ec);
      if (ec) return ioError("не удалить", p, ec);
      ++removed_;
    }
    // Deepest first, so a folder is empty once its empty subfolders are gone.
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
      return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    for (const fs::path& dir : folders)
      if (fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
    fs::remove_all(staging_, ec);
    return removed_;
  }

 private:
  fs::path nextTemp() { return staging_ / std::to_string(++temps_); }

  Status place(const fs::path& temp, const fs::path& target) {
    LUMO_RETURN_IF_FAILED(makeFolders(get_, target.parent_path(), removed_));
    std::error_code ec;
    // A folder of an earlier release where this release has a file.
    if (fs::is_directory(fs::symlink_status(target, ec)))
      LUMO_RETURN_IF_FAILED(removeAll(target, removed_));
    return replaceWith(temp, target);
  }

  fs::path get_, staging_;
  Meter& meter_;
  std::size_t temps_ = 0;
  std::size_t removed_ = 0;  // files of earlier releases that were in the way
};

// Whether a lies inside b or is b, after resolving both.
bool within(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  if (ea || eb) return false;
  const fs::path rel = ca.lexically_relative(cb);
  return !rel.empty() && *rel.begin() != "..";
}

// Every plain file under the product folder, by its "/" path, in byte order.
Result<std::vector<Source>> listProduct(const fs::path& root) {
  std::vector<Source> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) return ioError("не прочитать папку продукта", root, ec);
  for (; it != end; it.increment(ec)) {
    if (ec) return ioError("не прочитать папку продукта", root, ec);
    const fs::path rel = it->path().lexically_relative(root);
    const std::string name = utf8(rel);
#ifndef _WIN32
    // The launcher reads the manifest's paths as UTF-8; a name in another
    // encoding would be published under a name that the tree does not hold.
    const std::string asRead = lumo::utf8(utf16(name).value_or(L""));
    if (asRead != name)
      return Error(format("имя не в кодировке UTF-8 в папке продукта: %s", asRead));
#endif
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return ioError("не прочитать", it->path(), ec);
    if (fs::is_symlink(st))
      return Error(format("символическая ссылка в папке продукта не допускается: %s", name));
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st))
      return Error(format("не обычный файл в папке продукта: %s", name));
#ifndef _WIN32
    // A backslash is a separator to the launcher; such a name would not land
    // where it lies here.
    if (name.find('\\') != std::string::npos)
      return Error(format("обратная косая черта в имени файла: %s", name));
#endif
    const std::uintmax_t size = it->file_size(ec);
    if (ec) return ioError("не прочитать", it->path(), ec);
    found.push_back(Source{name, it->path(), static_cast<std::int64_t>(size)});
  }
  if (ec) return ioError("не прочитать папку продукта", root, ec);
  std::sort(found.begin(), found.end(),
            [](const Source& a, const Source& b) { return a.name < b.name; });
  return found;
}

// Two paths that differ only in letter case by the launcher's rule (lowerCase,
// as its pruning compares installed names). On Windows such paths are one
// place (a file or a folder) but for a few letters the file system's own table
// sees otherwise: clients would fetch one over the other on every run and never
// be up to date.
Status checkLetterCase(const std::vector<Source>& files) {
  std::map<std::string, std::string> seen;  // lower-cased file or folder path -> the path
  for (const Source& f : files) {
    for (std::size_t end = f.name.find('/');; end = f.name.find('/', end + 1)) {
      const std::string place = f.name.substr(0, end);
      auto [it, added] = seen.emplace(lowerCase(place), place);
      if (!added && it->second != place)
        return Error(
            format("пути %s и %s различаются только регистром букв: в Windows это одно место",
                   it->second, place));
      if (end == std::string::npos) break;
    }
  }
  return {};
}

void warnAboutEntry(const manifest& m, std::ostream& warnings) {
  const std::string entry = m.entry.empty() ? kDefaultEntry : m.entry;
  const std::string key = lowerCase(cleanPath(entry));
  for (const file& f : m.files)
    if (lowerCase(cleanPath(f.path)) == key) return;
  if (m.entry.empty())
    warnings << format(
        "предупреждение: точка входа не задана, загрузчик запустит %s, а его нет среди файлов выпуска\n",
        kDefaultEntry);
  else warnings << format("предупреждение: точка входа %s не среди файлов выпуска\n", m.entry);
}

// Publishing time is the stamp's clock: whole seconds, UTC.
std::int64_t timeOf(const std::optional<std::int64_t>& at) {
  if (at) return *at;
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The highest sequence the tree's documents carry; 0 when none has one that
// can be read.
std::int64_t lastSequence(const fs::path& get) {
  std::int64_t last = 0;
  for (const std::string& name : {kManifestFile, kVersionFile}) {
    auto text = readWhole(get / name);
    if (!text.ok()) continue;
    auto stamp = readDocumentStamp(text.value());
    if (stamp.ok() && stamp->sequence) last = std::max(last, *stamp->sequence);
  }
  return last;
}

// The stamp of the next publish into the tree, its type left to each document:
// never numbered at or below the tree's last publish, and at least the signing
// time, so a tree made afresh goes on above what launchers have accepted.
DocumentStamp nextStamp(const fs::path& get, int validDays, const std::optional<std::int64_t>& at) {
  const std::int64_t now = timeOf(at), last = lastSequence(get);
  DocumentStamp stamp;
  stamp.sequence = std::max(last == INT64_MAX ? last : last + 1, now);
  if (validDays > 0) stamp.expires = now + static_cast<std::int64_t>(validDays) * 24 * 60 * 60;
  return stamp;
}

DocumentStamp typed(DocumentStamp stamp, DocumentType type) {
  stamp.type = documentTypeName(type);
  return stamp;
}

// A document under get/, then, when the release is signed, its signature
// file; both named in keep when it is given.
Status putDocument(Tree& tree, const releaseSigner& signer, std::string_view bytes,
                   const std::string& name, std::set<fs::path>* keep) {
  LUMO_RETURN_IF_FAILED(tree.putText(bytes, tree.get() / name));
  if (keep) keep->insert(name);
  if (signer.empty()) return {};
  LUMO_ASSIGN_OR_RETURN(const std::string signature, signer.signatureFile(bytes));
  LUMO_RETURN_IF_FAILED(tree.putText(signature, tree.get() / (name + kSignatureFileSuffix)));
  if (keep) keep->insert(name + kSignatureFileSuffix);
  return {};
}

// A document of the tree as it stands, once its signature file is found to be
// the given keys' own.
Result<std::string> signedDocument(const fs::path& get, const std::string& name,
                                   const releaseSigner& signer) {
  LUMO_ASSIGN_OR_RETURN(std::string text, readWhole(get / name));
  auto signature = readWhole(get / (name + kSignatureFileSuffix));
  Status own = signature.ok() ? signer.checkSigned(text, signature.value())
                              : Status(Error(format("нет %s%s", name, kSignatureFileSuffix)));
  if (own.failed())
    return wrap(format("%s не подписан ключами --sign-key, а переподписывается только "
                       "подписанное ими",
                       name),
                own.error());
  return text;
}

constexpr const char* kHelp =
    "lumo-publish: публикует выпуск продукта в виде дерева статических файлов для сервера обновлений.\n"
    "\n"
    "  lumo-publish --product <папка> --version <метка> --out <папка> [--entry <путь>]\n"
    "               [--launcher <morviklumo.exe>] [--sign-key <ключ.pem>]... [--valid-days <N>]\n"
    "  lumo-publish --resign <папка> --sign-key <ключ.pem>... [--valid-days <N>]\n"
    "\n"
    "  --product <папка>    папка продукта: все её файлы и составят выпуск; пустые папки\n"
    "                       не публикуются, символические ссылки не допускаются\n"
    "  --version <метка>    метка выпуска: загрузчик пишет её в журнал и показывает в окне\n"
    "  --out <папка>        куда публиковать: дерево ляжет в <папка>/get, и после публикации\n"
    "                       там будет ровно этот выпуск (файлы прежних выпусков удаляются)\n"
    "  --entry <путь>       программа продукта, которую загрузчик запускает, путь от папки\n"
    "                       продукта через \"/\"; без него загрузчик запускает tarvo.exe\n"
    "  --launcher <файл>    сборка загрузчика для самообновления: публикуется как\n"
    "                       get/morviklumo-setup.exe вместе с get/version; без неё\n"
    "                       прежняя сборка снимается с публикации\n"
    "  --sign-key <файл>    закрытый ключ ECDSA P-256 (PEM), которым подписать\n"
    "                       get/manifest.json и get/version: подписи лягут в\n"
    "                       get/manifest.json.sig и get/version.sig; можно дать несколько\n"
    "                       ключей (смена ключа). Пароль зашифрованного ключа читается\n"
    "                       со стандартного ввода, по строке на ключ. Сборка загрузчика\n"
    "                       из --launcher должна нести ключ, проверяющий эти подписи\n"
    "                       (подписывает только сборка lumo-publish для Linux)\n"
    "  --valid-days <N>     документы выпуска действуют N дней (от 1 до 36500): потом\n"
    "                       загрузчики с ключами их не принимают, пока их не подпишут\n"
    "                       заново (--resign); без него срока нет\n"
    "  --resign <папка>     подписать заново документы уже опубликованного дерева\n"
    "                       <папка>/get со следующим номером выпуска и, с --valid-days,\n"
    "                       новым сроком, не трогая файлов; только документы, подписанные\n"
    "                       теми же ключами --sign-key; для запуска по расписанию\n"
    "  -h, --help           эта справка\n"
    "\n"
    "Значение можно писать и через знак равенства: --out=site.\n"
    "Выпуск отвергается, если в нём нет файлов, если путь нарушает правило путей загрузчика\n"
    "(имена, которые Windows не создаст или сохранит под другим именем), если два пути\n"
    "различаются только регистром букв, если имя не в UTF-8, если в папке продукта есть\n"
    "ссылка или не обычный файл.\n"
    "Каждый документ выпуска несёт свой тип (manifest, version), номер выпуска (не меньше\n"
    "времени подписи в секундах UTC и всегда больше номера прежней публикации в дереве) и,\n"
    "с --valid-days, срок действия; загрузчик с ключами не примет выпуск с номером ниже\n"
    "уже принятого.\n"
    "На терминале показывается ход работы.\n"
    "\n"
    "Коды выхода: 0 опубликовано (переподписано), 1 выпуск отвергнут или записан не до\n"
    "конца, 2 неверный вызов. Отвергнутый выпуск дерево не меняет; после сбоя записи\n"
    "запустите публикацию снова.\n";

constexpr const char* kUsage =
    "использование: lumo-publish --product <папка> --version <метка> --out <папка>"
    " [--entry <путь>] [--launcher <morviklumo.exe>] [--sign-key <ключ.pem>]..."
    " [--valid-days <N>], или lumo-publish --resign <папка> --sign-key <ключ.pem>..."
    " [--valid-days <N>]; подробнее: lumo-publish --help\n";

// Draws progress on one terminal line, redrawn at most a few times a second.
std::function<void(std::int64_t, std::int64_t)> terminalProgress(std::ostream& to) {
  using Clock = std::chrono::steady_clock;
  return [&to, last = Clock::time_point(), shown = std::string()](std::int64_t done,
                                                                  std::int64_t total) mutable {
    const Clock::time_point now = Clock::now();
    if (done < total && now - last < std::chrono::milliseconds(100)) return;
    last = now;
    const long long percent =
        total > 0 ? static_cast<long long>(done * 100.0 / static_cast<double>(total)) : 100;
    std::string line =
        format("публикация: %s из %s МБ (%d%%)", mebibytes(done), mebibytes(total), percent);
    if (line == shown) return;
    shown = line;
    to << '\r' << line << "   " << std::flush;
  };
}

}  // namespace

Status checkOptions(const Options& o) {
  std::error_code ec;
  if (o.product.empty() || !fs::is_directory(o.product, ec))
    return Error(format("нет папки продукта: %s", utf8(o.product)));
  if (o.out.empty()) return Error("не задана папка публикации");
  if (!o.launcher.empty() && !fs::is_regular_file(o.launcher, ec))
    return Error(format("нет файла загрузчика: %s", utf8(o.launcher)));
  for (const fs::path& key : o.signKeys)
    if (!fs::is_regular_file(key, ec)) return Error(format("нет файла ключа: %s", utf8(key)));
  if (within(o.out, o.product) || within(o.product, o.out))
    return Error("папка продукта и папка публикации не должны вкладываться друг в друга");
  return {};
}

Status publishTree(const Options& o, std::ostream& warnings, Outcome* outcome) {
  LUMO_RETURN_IF_FAILED(checkOptions(o));

  LUMO_ASSIGN_OR_RETURN(const std::vector<Source> listed, listProduct(o.product));
  manifest m{o.version, o.entry, {}};
  std::int64_t total = 0;
  for (const Source& s : listed) {
    m.files.push_back(file{s.name, 0, ""});
    total += s.size;
  }
  LUMO_RETURN_IF_FAILED(checkNotEmpty(m));
  LUMO_RETURN_IF_FAILED(checkManifestPaths(m));
  LUMO_RETURN_IF_FAILED(checkLetterCase(listed));
  warnAboutEntry(m, warnings);

  std::error_code ec;
  std::int64_t launcherSize = 0;
  if (!o.launcher.empty()) {
    launcherSize = static_cast<std::int64_t>(fs::file_size(o.launcher, ec));
    if (ec) return ioError("не прочитать", o.launcher, ec);
  }
  LUMO_ASSIGN_OR_RETURN(const releaseSigner signer, releaseSigner::load(o.signKeys, o.password));
  if (!signer.empty() && !o.launcher.empty()) {
    LUMO_ASSIGN_OR_RETURN(const std::string build, readWhole(o.launcher));
    LUMO_RETURN_IF_FAILED(signer.checkLauncher(build, utf8(o.launcher.filename())));
  }
  Meter meter(o.progress, total + launcherSize);
  Tree tree(o.out, meter);
  LUMO_RETURN_IF_FAILED(tree.checkShape());
  const DocumentStamp stamp = nextStamp(tree.get(), o.validDays, o.publishedAt);
  LUMO_RETURN_IF_FAILED(tree.open());

  Outcome done;
  done.stamp = stamp;
  std::set<fs::path> keep;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    const fs::path rel = fromUtf8(inServerFolder(kFilesAddress)) / fromUtf8(m.files.pathAt(i));
    bool changed = false;
    LUMO_ASSIGN_OR_RETURN(const file put,
                          tree.put(listed[i].path, listed[i].size, tree.get() / rel, changed));
    m.files.set(i, {listed[i].name, put.size, put.sha256});
    done.written += changed;
    done.bytes += put.size;
    keep.insert(rel);
  }
  if (!o.launcher.empty()) {
    bool changed = false;
    LUMO_ASSIGN_OR_RETURN(const file setup,
                          tree.put(o.launcher, launcherSize, tree.get() / kSetupName, changed));
    // The size bounds the launcher's download of its own build.
    LUMO_RETURN_IF_FAILED(putDocument(
        tree, signer,
        encodeVersionDocument({setup.sha256, setup.size}, typed(stamp, DocumentType::version)),
        kVersionFile, &keep));
    keep.insert(kSetupName);
  }
  LUMO_RETURN_IF_FAILED(
      putDocument(tree, signer, encodePublishedManifest(m, typed(stamp, DocumentType::manifest)),
                  kManifestFile, &keep));

  // Only now that the manifest no longer lists them.
  Result<std::size_t> removed = tree.prune(keep);
  if (!removed.ok())
    return wrap("выпуск опубликован, но прежние файлы удалены не все", removed.error());
  done.files = m.files.size();
  done.removed = *removed;
  if (outcome) *outcome = done;
  return {};
}

Status resignTree(const ResignOptions& o, Outcome* outcome) {
  if (o.signKeys.empty()) return Error("переподписать нечем: не задан --sign-key");
  std::error_code ec;
  for (const fs::path& key : o.signKeys)
    if (!fs::is_regular_file(key, ec)) return Error(format("нет файла ключа: %s", utf8(key)));
  const fs::path get = treeFolder(o.out);
  if (!fs::is_regular_file(get / kManifestFile, ec))
    return Error(format("в %s нет manifest.json: переподписывать нечего", utf8(get)));
  LUMO_ASSIGN_OR_RETURN(const releaseSigner signer, releaseSigner::load(o.signKeys, o.password));

  // Both documents are read and checked before either is written.
  LUMO_ASSIGN_OR_RETURN(const std::string manifestText, signedDocument(get, kManifestFile, signer));
  JsonCursor in{std::string_view(manifestText)};
  auto m = parseManifestReply(in);
  if (!m.ok()) return wrap("manifest.json не прочитан", m.error());
  LUMO_RETURN_IF_FAILED(checkNotEmpty(*m));
  LUMO_RETURN_IF_FAILED(checkManifestPaths(*m));
  std::optional<PublishedBuild> setup;
  if (fs::exists(get / kVersionFile, ec)) {
    LUMO_ASSIGN_OR_RETURN(const std::string versionText, signedDocument(get, kVersionFile, signer));
    auto build = parseVersionDocument(versionText);
    if (!build.ok()) return wrap("version не прочитан", build.error());
    if (build->sha256.empty()) return Error("version не называет сборку загрузчика");
    setup = *build;
  }

  const DocumentStamp stamp = nextStamp(get, o.validDays, o.publishedAt);
  const Meter::Report silent;
  Meter meter(silent, 0);
  Tree tree(o.out, meter);
  LUMO_RETURN_IF_FAILED(tree.open());
  // The version document first, as a publish writes it.
  if (setup)
    LUMO_RETURN_IF_FAILED(putDocument(
        tree, signer, encodeVersionDocument(*setup, typed(stamp, DocumentType::version)),
        kVersionFile, nullptr));
  LUMO_RETURN_IF_FAILED(
      putDocument(tree, signer, encodePublishedManifest(*m, typed(stamp, DocumentType::manifest)),
                  kManifestFile, nullptr));
  tree.close();
  if (outcome) outcome->stamp = stamp;
  return {};
}

namespace {

// "номер выпуска N, действует до T" or "…, без срока действия".
std::string describeStamp(const DocumentStamp& stamp) {
  return format("номер выпуска %d, %s", stamp.sequence.value_or(0),
                stamp.expires ? "действует до " + formatUtcTime(*stamp.expires)
                              : std::string("без срока действия"));
}

// The command line's --resign: only keys and days go with it.
int resignRun(const Options& o, const fs::path& site, const std::set<std::string>& given,
              std::ostream& out, std::ostream& err, const passwordSource& password,
              const std::function<int(const std::string&)>& usage) {
  for (const char* other : {"--product", "--version", "--entry", "--launcher", "--out"})
    if (given.count(other))
      return usage(
          format("--resign не сочетается с %s: переподписываются документы как есть", other));
  if (o.signKeys.empty()) return usage("для --resign нужен --sign-key");
  const ResignOptions r{.out = site,
                        .signKeys = o.signKeys,
                        .password = password,
                        .validDays = o.validDays,
                        .publishedAt = std::nullopt};
  Outcome done;
  if (Status s = resignTree(r, &done); s.failed()) {
    err << "lumo-publish: " << s.error().message() << "\n";
    return 1;
  }
  out << format("переподписано в %s: %s\n", utf8(treeFolder(site)), describeStamp(done.stamp));
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::ostream* progress, const passwordSource& password) {
  const auto usage = [&](const std::string& why) {
    err << "lumo-publish: " << why << "\n" << kUsage;
    return 2;
  };
  Options o;
  fs::path resign;
  std::set<std::string> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    if (name == "--help" || name == "-h") {
      out << kHelp;
      return 0;
    }
    const std::size_t eq = name.find('=');
    const bool inline_ = name.starts_with("--") && eq != std::string::npos;
    if (inline_) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const bool known = name == "--product" || name == "--version" || name == "--entry" ||
                       name == "--launcher" || name == "--out" || name == "--sign-key" ||
                       name == "--valid-days" || name == "--resign";
    if (!known) return usage("неизвестный аргумент " + args[i]);
    if (!inline_) {
      if (i + 1 >= args.size()) return usage("нет значения для " + name);
      value = args[++i];
    }
    // Several keys sign a release while keys change.
    if (!given.insert(name).second && name != "--sign-key")
      return usage("аргумент задан дважды: " + name);
    if (name == "--sign-key") o.signKeys.push_back(fromUtf8(value));
    else if (name == "--product") o.product = fromUtf8(value);
    else if (name == "--version") o.version = value;
    else if (name == "--entry") o.entry = value;
    else if (name == "--launcher") o.launcher = fromUtf8(value);
    else if (name == "--resign") resign = fromUtf8(value);
    else if (name == "--valid-days") {
      const bool digits = !value.empty() && value.size() <= 5 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      o.validDays = digits ? std::stoi(value) : 0;
      if (o.validDays < 1 || o.validDays > kMaxValidDays)
        return usage(format("--valid-days: нужно целое число дней от 1 до %d", kMaxValidDays));
    } else o.out = fromUtf8(value);
  }
  if (given.count("--resign")) return resignRun(o, resign, given, out, err, password, usage);
  for (const char* needed : {"--product", "--version", "--out"})
    if (!given.count(needed)) return usage(std::string("нужен аргумент ") + needed);
  if (Status s = checkOptions(o); s.failed()) return usage(s.error().message());

  if (progress) o.progress = terminalProgress(*progress);
  o.password = password;
  Outcome done;
  Status s = publishTree(o, err, &done);
  if (progress) *progress << "\r" << std::string(60, ' ') << "\r" << std::flush;
  if (s.failed()) {
    err << "lumo-publish: " << s.error().message() << "\n";
    return 1;
  }
  out << format(
      "опубликовано в %s: версия %s, файлов %d (новых и изменённых %d), удалено прежних %d, %s\n",
      utf8(treeFolder(o.out)), o.version, done.files, done.written, done.removed,
      describeStamp(done.stamp));
  return 0;
}

}  // namespace lumo::publish
