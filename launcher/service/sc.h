// Running the Windows service control program as a hidden child.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/handle.h"
#include "service/reconcile.h"

namespace lumo {

// The pipe the service control program's output comes through. An anonymous
// pipe cannot be read with a time limit, so a named one stands in for it: its
// name is random (nobody can guess it to create it first, so the first
// instance is ours) and its access list lets only this process's account open
// it, so another user can neither take it over nor make the query fail.
struct OutputPipe {
  std::wstring name;
  UniqueFile read;   // ours, overlapped so reading can stop at the deadline
  UniqueFile write;  // the child's standard output, inheritable
};
Result<OutputPipe> outputPipe();

// How long one run of the service control program may take. Starting a
// service waits for it to connect to the service manager, which gives up
// after 30 s on Windows; a run beyond twice that is taken as hung.
inline constexpr unsigned kScTimeLimitMs = 60000;

// Whether a hidden program's standard output is kept or discarded.
enum class Output { discard, capture };

// Runs program (a full path) with args quoted by the standard rules: window
// hidden, no console, standard input empty, standard error discarded, the
// launcher's environment and current folder. Its standard output, when
// captured, is the value: the bytes as it wrote them (empty when discarded).
// Succeeds when the program ends with status 0 within timeLimitMs; one that
// ends by itself with another status fails with exitStatusError
// (base/cmdline.h), whose code is the status. A program still running at the
// time limit is killed with everything it started, and the run fails. A stop
// request ends the program the same way at once, and the run fails with
// stopRequestError() (base/stop.h).
Result<std::string> runHidden(const std::string& program, const std::vector<std::string>& args,
                              Output output, unsigned timeLimitMs, std::stop_token stop = {});

// The service control program that sc() runs. The shipped launcher links the
// definition in sc_program.cpp: "sc.exe" in the system folder, and nothing
// else, since under LocalSystem a folder on the search path that users can
// write would let them choose what runs as SYSTEM. No setting of the product
// may name another program. A test build links its own definition instead.
std::string scProgram();

// scProgram() run by runHidden within kScTimeLimitMs. The captured output is
// turned from the OEM code page, which console programs write, into UTF-8.
Status sc(const std::vector<std::string>& args, std::string* output = nullptr,
          std::stop_token stop = {});

}  // namespace lumo
