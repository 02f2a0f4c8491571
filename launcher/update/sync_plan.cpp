#include "update/sync_plan.h"

#include "base/text.h"

namespace lumo {

fetchPlan planFetch(const manifest& m, const std::function<bool(const file&)>& inPlace) {
  fetchPlan plan;
  for (const file& f : m.files) {
    if (inPlace(f)) continue;
    plan.files.push_back(&f);
    if (__builtin_add_overflow(plan.total, f.size, &plan.total)) plan.total = INT64_MAX;
  }
  return plan;
}

std::int64_t percentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 0;
  std::int64_t scaled;
  if (!__builtin_mul_overflow(done, 100, &scaled)) return scaled / total;
  return static_cast<std::int64_t>(static_cast<__int128>(done) * 100 / total);
}

std::optional<std::int64_t> downloadMeter::add(std::int64_t bytes) {
  done_ += bytes;
  if (total_ <= 0) return std::nullopt;
  return percent();
}

std::string upToDateDetail(std::string_view version) { return "Версия " + std::string(version); }

const char* downloadTitle(bool entryPresent) {
  return entryPresent ? "Обновляем программу" : "Устанавливаем программу";
}

std::string fileDetail(std::string_view path, std::size_t index, std::size_t count) {
  return format("%s — файл %d из %d", path, static_cast<long long>(index),
                static_cast<long long>(count));
}

}  // namespace lumo
