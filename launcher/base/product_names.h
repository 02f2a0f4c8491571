// The names the outside world knows the launcher and its product by: folders,
// files, the service, the window, the event source, the environment variable.
// Each is written here once; the launcher and the publishing tool use these.
// (The version resource in launcher/resources/launcher.rc spells the
// launcher's names out itself: the resource compiler reads no C++.)
#pragma once

#include <string_view>

namespace lumo {

// The launcher's name: its data folder under ProgramData and LOCALAPPDATA, the
// progress window's title and heading, the caption of its message boxes and
// the source of its events.
inline constexpr const char* kLauncherName = "morvik.lumo";
// The data folder under the user's profile, or in the working folder.
inline constexpr const char* kProfileFolderName = ".morvik.lumo";
static_assert(std::string_view(kProfileFolderName).substr(1) == kLauncherName);
// The installed launcher in the data folder; the service runs this copy.
inline constexpr const char* kInstalledName = "morviklumo.exe";
// The launcher build the update server publishes under "/get/" and names in
// its version document.
inline constexpr const char* kSetupName = "morviklumo-setup.exe";
// The progress window's class.
inline constexpr const char* kWindowClass = "MorvikLumoLauncher";

// The earlier agent's name: its folder under ProgramFiles and the folder of
// its preferences file. The product's Windows service bears it too.
inline constexpr const char* kAgentName = "tarvo";
inline constexpr const char* kServiceName = kAgentName;
inline constexpr const char* kServiceDisplayName = "tarvo agent";
// The product's program: what the launcher starts when the release names no
// entry, and the earlier agent's program in its folder.
inline constexpr const char* kProductProgram = "tarvo.exe";
// The environment variable that names the update server, before "--relay".
inline constexpr const char* kRelayVariable = "TARVO_RELAY";

}  // namespace lumo
