#include "service/sc.h"

#include <windows.h>

#include "base/cmdline.h"
#include "base/handle.h"
#include "base/random.h"
#include "base/stop.h"
#include "base/syserror.h"
#include "base/text.h"
#include "records/folder_security.h"

namespace lumo {

namespace {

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
      if (GetLastError() != ERROR_IO_PENDING) return true;
      const HANDLE ends[] = {event.get(), stop};
      if (WaitForMultipleObjects(2, ends, FALSE, remaining(deadline)) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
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
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                              count * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritOnly() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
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

Status runHidden(const std::string& program, const std::vector<std::string>& args,
                 std::string* output, unsigned timeLimitMs, std::stop_token stop) {
  const ULONGLONG deadline = GetTickCount64() + timeLimitMs;
  // The waits below watch this event, which a stop request sets.
  UniqueHandleK stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent) return lastErrorIn("не создать событие");
  std::stop_callback setOnStop(stop, [&] { SetEvent(stopEvent.get()); });
  LUMO_ASSIGN_OR_RETURN(UniqueFile in, nullDevice(GENERIC_READ));
  LUMO_ASSIGN_OR_RETURN(UniqueFile err, nullDevice(GENERIC_WRITE));
  UniqueFile readEnd, out;
  if (output) {
    output->clear();
    LUMO_ASSIGN_OR_RETURN(OutputPipe pipe, outputPipe());
    readEnd = std::move(pipe.read);
    out = std::move(pipe.write);
  } else {
    LUMO_ASSIGN_OR_RETURN(out, nullDevice(GENERIC_WRITE));
  }

  HANDLE handles[3] = {in.get(), out.get(), err.get()};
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
  UniqueHandleK process(pi.hProcess), thread(pi.hThread);

  // Whatever the child starts goes into the job, so a time-out ends it all.
  UniqueHandleK job(CreateJobObjectW(nullptr, nullptr));
  bool jobbed = false;
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    jobbed = AssignProcessToJobObject(job.get(), process.get()) != 0;
  }
  ResumeThread(thread.get());
  // Our copies of the child's ends would keep its output open after it ends.
  in.reset();
  err.reset();
  out.reset();

  bool finished = !output || drain(readEnd.get(), *output, deadline, stopEvent.get());
  const HANDLE ends[] = {process.get(), stopEvent.get()};
  finished =
      finished && WaitForMultipleObjects(2, ends, FALSE, remaining(deadline)) == WAIT_OBJECT_0;
  if (!finished) {
    if (jobbed) TerminateJobObject(job.get(), 1);
    else TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
    if (stop.stop_requested()) return stopRequestError();
    return Error(format("нет ответа за %d с, остановлено", timeLimitMs / 1000));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) return lastErrorIn("не узнать код выхода");
  if (code != 0) return exitStatusError(code);
  return {};
}

Status sc(const std::vector<std::string>& args, std::string* output, std::stop_token stop) {
  const std::string context = args.empty() ? "sc" : "sc " + args.front();
  const std::string program = scProgram();
  if (program.empty()) return Error(context + ": нет системной папки");
  if (Status s = runHidden(program, args, output, kScTimeLimitMs, std::move(stop)); s.failed())
    return wrap(context, s.error());
  if (output) *output = fromOemText(*output);
  return {};
}

}  // namespace lumo
