#include "publish/publish.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "update/manifest.h"
#include "base/paths.h"
#include "update/sha256.h"
#include "base/text.h"

namespace lumo::publish {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSetupName = "morviklumo-setup.exe";

std::string utf8(const fs::path& p) {
  const std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

fs::path fromUtf8(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

Error ioError(std::string_view what, const fs::path& p, const std::error_code& ec) {
  return Error(format("%s %s: %s", what, utf8(p), ec.message()));
}

// Copies the file and hashes the bytes written, in one pass.
Result<file> copyHashed(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return ioError("не создать папку", to.parent_path(), ec);
  std::ifstream in(from, std::ios::binary);
  if (!in) return Error(format("не открыть %s", utf8(from)));
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return Error(format("не создать %s", utf8(to)));
  Sha256 hash;
  std::vector<char> buf(1 << 18);
  file f;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    out.write(buf.data(), n);
    hash.update(buf.data(), static_cast<std::size_t>(n));
    f.size += n;
  }
  if (in.bad()) return Error(format("ошибка чтения %s", utf8(from)));
  out.close();
  if (!out) return Error(format("ошибка записи %s", utf8(to)));
  f.sha256 = toHex(hash.finish());
  return f;
}

Status writeText(const fs::path& to, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (ec) return ioError("не создать папку", to.parent_path(), ec);
  fs::path tmp = to;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return Error(format("ошибка записи %s", utf8(tmp)));
  }
  fs::rename(tmp, to, ec);
  if (ec) {
    // Some runtimes do not rename over an existing file.
    fs::remove(to, ec);
    fs::rename(tmp, to, ec);
  }
  if (ec) return ioError("не переименовать в", to, ec);
  return {};
}

// Whether a lies inside b or is b, after resolving both.
bool within(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  if (ea || eb) return false;
  const fs::path rel = ca.lexically_relative(cb);
  return !rel.empty() && *rel.begin() != "..";
}

// Every plain file under the product folder, by its "/" path.
Result<std::vector<std::pair<std::string, fs::path>>> listProduct(const fs::path& root) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) return ioError("не прочитать папку продукта", root, ec);
  for (; it != end; it.increment(ec)) {
    if (ec) return ioError("не прочитать папку продукта", root, ec);
    const fs::path rel = it->path().lexically_relative(root);
    const std::string name = utf8(rel);
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return ioError("не прочитать", it->path(), ec);
    if (fs::is_symlink(st))
      return Error(format("символическая ссылка в папке продукта не допускается: %s", name));
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) return Error(format("не обычный файл в папке продукта: %s", name));
#ifndef _WIN32
    // A backslash is a separator to the launcher; such a name would not land
    // where it lies here.
    if (name.find('\\') != std::string::npos)
      return Error(format("обратная косая черта в имени файла: %s", name));
#endif
    found.emplace_back(name, it->path());
  }
  if (ec) return ioError("не прочитать папку продукта", root, ec);
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

constexpr const char* kUsage =
    "lumo-publish --product <папка> --version <метка> --entry <путь> [--launcher <morviklumo.exe>]"
    " --out <папка>\n";

}  // namespace

Status publishTree(const Options& o, std::ostream& warnings) {
  std::error_code ec;
  if (!fs::is_directory(o.product, ec)) return Error(format("нет папки продукта: %s", utf8(o.product)));
  if (!o.launcher.empty() && !fs::is_regular_file(o.launcher, ec))
    return Error(format("нет файла загрузчика: %s", utf8(o.launcher)));
  if (within(o.out, o.product) || within(o.product, o.out))
    return Error("папка продукта и папка публикации не должны вкладываться друг в друга");

  auto listed = listProduct(o.product);
  if (!listed) return listed.error();

  manifest m{o.version, o.entry, {}};
  for (const auto& [name, source] : *listed) m.files.push_back(file{name, 0, ""});
  if (Status s = checkNotEmpty(m)) return s;
  if (Status s = checkManifestPaths(m)) return s;
  if (!m.entry.empty()) {
    const std::string entry = cleanPath(m.entry);
    const bool known = std::any_of(m.files.begin(), m.files.end(),
                                   [&](const file& f) { return cleanPath(f.path) == entry; });
    if (!known) warnings << format("предупреждение: точка входа %s не среди файлов выпуска\n", m.entry);
  }

  const fs::path get = o.out / "get";
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    Result<file> copied = copyHashed((*listed)[i].second, get / "files" / fromUtf8(m.files[i].path));
    if (!copied) return copied.error();
    m.files[i].size = copied->size;
    m.files[i].sha256 = copied->sha256;
  }
  if (!o.launcher.empty()) {
    Result<file> setup = copyHashed(o.launcher, get / kSetupName);
    if (!setup) return setup.error();
    if (Status s = writeText(get / "version",
                             format("{\"builds\":{\"%s\":{\"sha256\":\"%s\"}}}", kSetupName, setup->sha256)))
      return s;
  }
  return writeText(get / "manifest.json", encodeManifest(m));
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options o;
  bool haveProduct = false, haveVersion = false, haveOut = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << kUsage;
      return 0;
    }
    const bool known = a == "--product" || a == "--version" || a == "--entry" || a == "--launcher" ||
                       a == "--out";
    if (!known) {
      err << "lumo-publish: неизвестный аргумент " << a << "\n" << kUsage;
      return 2;
    }
    if (i + 1 >= args.size()) {
      err << "lumo-publish: нет значения для " << a << "\n" << kUsage;
      return 2;
    }
    const std::string& v = args[++i];
    if (a == "--product") o.product = fromUtf8(v), haveProduct = true;
    else if (a == "--version") o.version = v, haveVersion = true;
    else if (a == "--entry") o.entry = v;
    else if (a == "--launcher") o.launcher = fromUtf8(v);
    else o.out = fromUtf8(v), haveOut = true;
  }
  if (!haveProduct || !haveVersion || !haveOut || o.product.empty() || o.out.empty()) {
    err << "lumo-publish: нужны --product, --version и --out\n" << kUsage;
    return 2;
  }
  if (Status s = publishTree(o, err)) {
    err << "lumo-publish: " << s->message() << "\n";
    return 2;
  }
  out << format("опубликовано в %s: версия %s\n", utf8(o.out / "get"), o.version);
  return 0;
}

}  // namespace lumo::publish
