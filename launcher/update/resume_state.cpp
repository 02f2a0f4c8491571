#include "update/resume_state.h"

#include "update/range_reply.h"

namespace lumo {

std::string resumeLine(std::string_view key, std::string_view validator) {
  std::string line(validator);
  line += '\t';
  line += key;
  line += '\n';
  return line;
}

std::unordered_map<std::string, std::string> readResumeLines(std::string_view text) {
  std::unordered_map<std::string, std::string> validators;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;
       text.remove_prefix(end + 1)) {
    const std::string_view line = text.substr(0, end);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || !sendableValidator(line.substr(0, tab))) continue;
    std::string key(line.substr(tab + 1));
    if (tab == 0) validators.erase(key);
    else validators[std::move(key)] = std::string(line.substr(0, tab));
  }
  return validators;
}

}  // namespace lumo
