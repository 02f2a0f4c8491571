#include "service/service_run.h"

#include <mutex>

#include "base/text.h"

namespace lumo {

namespace {

// The dispatcher calls plain functions, so the one service of this process
// keeps its state here for the time runAsService runs.
struct ServiceState {
  const std::function<ServiceEnd(std::stop_token)>* work = nullptr;
  SERVICE_STATUS_HANDLE handle = nullptr;
  std::stop_source stopSource;
  std::mutex mu;  // the handler thread and the service thread both report
  DWORD checkPoint = 0;
  std::string name;  // as the service manager passed it; set before work runs
};
ServiceState* current = nullptr;

void report(DWORD state, DWORD waitHint = 0, ServiceEnd end = kStoppedOnRequest) {
  std::lock_guard<std::mutex> lock(current->mu);
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = end == kStoppedOnRequest ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
  status.dwServiceSpecificExitCode = end;
  status.dwWaitHint = waitHint;
  status.dwCheckPoint =
      state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++current->checkPoint;
  SetServiceStatus(current->handle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
  switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING, kStopGraceMs + 5000);
      current->stopSource.request_stop();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
  current->handle = RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", control, nullptr);
  // Without a handle nothing can be reported; the manager ends the start on
  // its own time-out.
  if (!current->handle) return;
  if (argc > 0 && argv[0]) current->name = utf8(argv[0]);
  report(SERVICE_RUNNING);
  const ServiceEnd end = (*current->work)(current->stopSource.get_token());
  report(SERVICE_STOPPED, 0, end);
}

}  // namespace

std::string serviceOfProcess() { return current ? current->name : std::string(); }

bool runAsService(const std::function<ServiceEnd(std::stop_token stop)>& work) {
  ServiceState state;
  state.work = &work;
  current = &state;
  // The name is ignored for a service that has its process to itself.
  wchar_t name[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  const bool connected = StartServiceCtrlDispatcherW(table) != 0;
  current = nullptr;
  return connected;
}

}  // namespace lumo
