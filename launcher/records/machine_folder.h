// The machine-wide data folder's place, the write probe that stands for
// administrator rights, and the protection of that folder. Used by the
// start-up, which secures the folder once and picks the data folder, and by
// the service steps, which need the rights.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace lumo {

// A folder that stood at the machine-wide folder's name but was not trusted:
// where it was moved aside, why it was not trusted, and whether its removal
// from there went through.
struct MovedAside {
  std::string path;
  std::string why;
  Status removal;
};

// What securing the machine-wide folder did on its way to a sound one: each
// folder it moved aside, in order (none when it made the folder or found it
// sound).
struct SecuredFolder {
  std::vector<MovedAside> movedAside;
};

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
// as "morvik.lumo.untrusted-" and random hex and removes it; a run without
// those rights, or whose own program lies inside the folder, refuses it.
// Before it tries, a run whose working folder lies inside leaves it for the
// system folder. An error means the folder must not be used; what stands at
// its name is then either untouched or, moved aside already, removed.
// It runs before any record of the run exists, so it logs nothing: it says
// what it moved aside and why, and how each removal went, for the start-up to
// log in the fresh folder. Call it before elevated: the probe means something
// only in a folder that has its protected rights.
Result<SecuredFolder> secureMachineFolder(const std::string& dir);

// elevated, the write probe: whether a new file can be created in the machine-wide data
// folder as it stands; with its protected rights that holds for administrators
// (and LocalSystem) only. Changes nothing but the probe file, which it removes;
// never fails: every failure, a missing folder included, answers no.
bool elevated();

}  // namespace lumo
