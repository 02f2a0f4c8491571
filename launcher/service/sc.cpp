#include "service/sc.h"

#include <windows.h>

#include "base/cmdline.h"
#include "base/handle.h"
#include "base/random.h"
#include "base/stop.h"
#include "base/stop_event.h"
#include "base/syserror.h"
#include "base/text.h"
#include "records/folder_security.h"

namespace lumo {

namespace {

// Milliseconds left for a wait. A passed deadline gives 0, since the unsigned subtraction would
// wrap to a huge wait: with deadline 60000, now 59000 gives 1000 and now 61000 gives 0.
DWORD remaining(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// An inheritable handle to the null device: reads see the end at once, writes
// vanish.
Result<UniqueFile> nullDevice(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueFile h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return lastErrorIn("не открыть NUL");
  return h;
}

}  // namespace

Result<OutputPipe> outputPipe() {
  auto name = uniqueName("\\\\.\\pipe\\morviklumo-sc-");
  if (!name.ok()) return wrap("не создать канал", name.error());
  const std::string self = processUserSid();
  if (self.empty()) return Error("не создать канал: учётная запись процесса неизвестна");
  auto sd = descriptorFrom("D:P(A;;GA;;;" + self + ")");
  if (!sd.ok()) return wrap("не создать канал", sd.error());
  SECURITY_ATTRIBUTES own{sizeof own, sd.value().get(), FALSE};
  OutputPipe pipe;
  pipe.name = utf16(name.value()).value_or(L"");
  pipe.read.reset(CreateNamedPipeW(
      pipe.name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0,
      &own));
  if (!pipe.read) return lastErrorIn("не создать канал");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  pipe.write.reset(CreateFileW(pipe.name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.write) return lastErrorIn("не открыть канал");
  return pipe;
}

namespace {

// Reads until every writer has closed its end; false when the deadline or
// the stop event came first. A read error ends the output where it is.
bool drain(HANDLE pipe, std::string& out, ULONGLONG deadline, HANDLE stop) {
  UniqueHandleK event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return true;
  char buf[4096];
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD got = 0;
    if (!ReadFile(pipe, buf, sizeof buf, nullptr, &ov)) {
      // Anything but a pending read is the end of the output, typically a broken pipe once the
      // last writer has closed.
      if (GetLastError() != ERROR_IO_PENDING) return true;
      const HANDLE ends[] = {event.get(), stop};
      if (WaitForMultipleObjects(2, ends, FALSE, remaining(deadline)) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
        // The cancelled read may still touch ov and buf, both on this stack, so its completion is
        // awaited before returning.
        GetOverlappedResult(pipe, &ov, &got, TRUE);
        return false;
      }
    }
    if (!GetOverlappedResult(pipe, &ov, &got, TRUE)) return true;
    out.append(buf, got);
  }
}

// The attribute list that lets only the given handles reach the child, so
// nothing else the launcher holds inheritable leaks into it.
class InheritOnly {
 public:
  explicit InheritOnly(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    // This call is meant to fail: it only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    // The list keeps the pointer to handles rather than a copy, so the caller's array must outlive
    // this object.
    UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                              count * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritOnly() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  // list_ points into buf_, so a copy would refer to the other object's storage and delete the
  // same list twice.
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::string buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Console programs writing to a pipe use the OEM code page (866 on a Russian
// system), so a Cyrillic path in sc's output would otherwise never match the
// launcher's own path.
std::string fromOemText(const std::string& bytes) {
  if (bytes.empty()) return bytes;
  const int n =
      MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return bytes;
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return utf8(text);
}

}  // namespace

namespace {

// The three standard handles the child gets, and our end of its output.
struct ChildIo {
  UniqueFile in, out, err;
  UniqueFile outputRead;  // set only when the output is captured
};

// Standard input empty, standard error discarded, standard output a pipe of
// ours or discarded too.
Result<ChildIo> childIo(Output output) {
  ChildIo io;
  LUMO_ASSIGN_OR_RETURN(io.in, nullDevice(GENERIC_READ));
  LUMO_ASSIGN_OR_RETURN(io.err, nullDevice(GENERIC_WRITE));
  if (output == Output::discard) {
    LUMO_ASSIGN_OR_RETURN(io.out, nullDevice(GENERIC_WRITE));
    return io;
  }
  LUMO_ASSIGN_OR_RETURN(OutputPipe pipe, outputPipe());
  io.outputRead = std::move(pipe.read);
  io.out = std::move(pipe.write);
  return io;
}

// A started child and the job that holds whatever it starts in turn, so that
// ending the job ends them all.
struct Child {
  UniqueHandleK process;
  UniqueHandleK job;  // null when no job could be made or joined
};

// Starts program suspended with only io's handles inheritable, puts it into
// a job before it can start anything, then lets it run. Our copies of the
// child's ends are closed, since they would keep its output open after it ends.
Result<Child> startInJob(const std::string& program, const std::vector<std::string>& args,
                         ChildIo& io) {
  HANDLE handles[3] = {io.in.get(), io.out.get(), io.err.get()};
  InheritOnly inherit(handles, 3);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  si.StartupInfo.wShowWindow = SW_HIDE;
  si.StartupInfo.hStdInput = handles[0];
  si.StartupInfo.hStdOutput = handles[1];
  si.StartupInfo.hStdError = handles[2];
  si.lpAttributeList = inherit.get();
  DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED;
  if (inherit.get()) flags |= EXTENDED_STARTUPINFO_PRESENT;

  std::wstring cmd = utf16(buildCommandLine(program, args)).value_or(L"");
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(utf16(program).value_or(L"").c_str(), cmd.data(), nullptr, nullptr, TRUE,
                      flags, nullptr, nullptr, &si.StartupInfo, &pi))
    return lastErrorIn("не запустить ", program);
  Child child{UniqueHandleK(pi.hProcess), UniqueHandleK(CreateJobObjectW(nullptr, nullptr))};
  UniqueHandleK thread(pi.hThread);
  if (child.job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(child.job.get(), JobObjectExtendedLimitInformation, &limits,
                            sizeof limits);
    if (!AssignProcessToJobObject(child.job.get(), child.process.get())) child.job.reset();
  }
  ResumeThread(thread.get());
  io.in.reset();
  io.out.reset();
  io.err.reset();
  return child;
}

// Whether the child ended by itself, its output (when captured) read to the
// end, before the deadline and before a stop.
bool endsInTime(const Child& child, const ChildIo& io, std::string& output, ULONGLONG deadline,
                HANDLE stopEvent) {
  if (io.outputRead && !drain(io.outputRead.get(), output, deadline, stopEvent)) return false;
  const HANDLE ends[] = {child.process.get(), stopEvent};
  return WaitForMultipleObjects(2, ends, FALSE, remaining(deadline)) == WAIT_OBJECT_0;
}

// Ends the child with everything it started, and gives it a moment to go.
void endChild(const Child& child) {
  if (child.job) TerminateJobObject(child.job.get(), 1);
  else TerminateProcess(child.process.get(), 1);
  WaitForSingleObject(child.process.get(), 5000);
}

// How a child that ended by itself ended: ok for exit status 0.
Status exitOf(const Child& child) {
  DWORD code = 0;
  if (!GetExitCodeProcess(child.process.get(), &code)) return lastErrorIn("не узнать код выхода");
  if (code != 0) return exitStatusError(code);
  return {};
}

}  // namespace

Result<std::string> runHidden(const std::string& program, const std::vector<std::string>& args,
                              Output output, unsigned timeLimitMs, std::stop_token stop) {
  const ULONGLONG deadline = GetTickCount64() + timeLimitMs;
  const StopEvent stopEvent(stop);
  if (!stopEvent.get()) return lastErrorIn("не создать событие");
  LUMO_ASSIGN_OR_RETURN(ChildIo io, childIo(output));
  LUMO_ASSIGN_OR_RETURN(const Child child, startInJob(program, args, io));
  std::string captured;
  if (endsInTime(child, io, captured, deadline, stopEvent.get())) {
    LUMO_RETURN_IF_FAILED(exitOf(child));
    return captured;
  }
  endChild(child);
  if (stop.stop_requested()) return stopRequestError();
  return Error(format("нет ответа за %d с, остановлено", timeLimitMs / 1000));
}

Status sc(const std::vector<std::string>& args, std::string* output, std::stop_token stop) {
  const std::string context = args.empty() ? "sc" : "sc " + args.front();
  const std::string program = scProgram();
  if (program.empty()) return Error(context + ": нет системной папки");
  Result<std::string> run = runHidden(program, args, output ? Output::capture : Output::discard,
                                      kScTimeLimitMs, std::move(stop));
  if (!run.ok()) return wrap(context, run.error());
  if (output) *output = fromOemText(*run);
  return {};
}

}  // namespace lumo
