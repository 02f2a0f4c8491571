// The launcher's record of the partial files it can continue: for each, the
// validator of the reply its bytes came from. Kept in the data folder, never in
// the application folder, so no path a manifest lists can collide with it.
// The record only ever grows while downloads run (a line appended for each
// change, from whichever receiving thread), and a successful synchronisation
// deletes it. This is its text; resume_journal.h keeps the file
// (DataFolder::resumeRecord).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace lumo {

// One line: the validator, a tab, the file's key (keptKey of its path), a line
// feed. An empty validator forgets the key. Neither can hold a tab or a line
// break: the path rule refuses control characters in paths, and
// resumeValidator in validators.
std::string resumeLine(std::string_view key, std::string_view validator);

// What the lines leave: each key's last validator, forgotten ones left out. A
// last line without its line feed (cut short by a power loss) is passed over,
// and so is any line without a tab or with a control character in its
// validator, which no reply's validator holds.
std::unordered_map<std::string, std::string> readResumeLines(std::string_view text);

}  // namespace lumo
