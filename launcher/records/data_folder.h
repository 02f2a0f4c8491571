// The data folder's names, and the write probe that stands for administrator
// rights. Shared by the start-up (which picks the folder) and the service
// steps (which need the rights).
#pragma once

namespace lumo {

inline constexpr const char* kDataFolderName = "morvik.lumo";
inline constexpr const char* kProfileFolderName = ".morvik.lumo";

// Whether a new file can be created in the machine-wide data folder
// (ProgramData joined with "morvik.lumo"); stands in for administrator rights.
// Creates that folder when missing, leaves no probe file behind, never fails:
// every failure answers no.
bool elevated();

}  // namespace lumo
