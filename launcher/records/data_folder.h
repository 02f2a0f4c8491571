// The machine-wide data folder's place, the write probe that stands for
// administrator rights, and the protection of that folder. Shared by the start-up
// (which picks the folder) and the service steps (which need the rights).
#pragma once

#include <string>

#include "base/error.h"
#include "base/product_names.h"

namespace lumo {

// ProgramData joined with "morvik.lumo"; empty when ProgramData is.
std::string machineDataDir();

// Makes the machine-wide data folder fit for the LocalSystem service that runs
// the launcher from it; nothing may be written or run there before this
// succeeds. A missing folder is created (its parents as usual) with a protected
// descriptor: owner Administrators, full control for SYSTEM and Administrators,
// read and execute for everyone else, nothing inherited from above, everything
// inside inheriting it. An existing one with a foreign owner, rights that let
// others write, no access list, or a link in its place was prepared by someone
// else, and nothing in it is read, run or kept: a run with administrator
// rights puts a fresh protected folder in its place, moves the old one aside
// as "morvik.lumo.untrusted-" and random hex, logs one line in the fresh
// folder and removes the old one (a failure of that only logged); a run
// without those rights, or whose own program lies inside the folder, refuses
// it. Before it tries, a run whose working folder lies inside leaves it for the
// system folder. An error means the folder must not be used; what stands at
// its name is then either untouched or, moved aside already, removed.
Status secureMachineFolder(const std::string& dir);

// secureMachineFolder for the machine-wide data folder of this machine; false
// when there is none or it must not be used. Call it before elevated: the
// probe means something only in a folder that has its protected rights.
bool secureMachineDataDir();

// The write probe: whether a new file can be created in the machine-wide data
// folder as it stands; with its protected rights that holds for administrators
// (and LocalSystem) only. Changes nothing but the probe file, which it removes;
// never fails: every failure, a missing folder included, answers no.
bool elevated();

}  // namespace lumo
