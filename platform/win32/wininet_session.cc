#include "platform/win32/wininet_session.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/utf16.h"
#include "platform/win32/win32_errors.h"

namespace vx::platform::win32 {
namespace {

constexpr DWORD_PTR kContext = 1;
// WinINet's own time-outs wait this much longer than the stall limit.
constexpr DWORD kTimeoutMarginMs = 5000;

}  // namespace

void InternetHandles::Close() {
  for (HINTERNET* handle : {&object, &connection, &session}) {
    if (*handle) InternetCloseHandle(*handle);
    *handle = nullptr;
  }
}

void SetInternetTimeouts(HINTERNET handle, const TransferLimits& limits) {
  const uint32_t seconds = limits.stall_seconds > 0 ? limits.stall_seconds : 60;
  DWORD ms = seconds * 1000 + kTimeoutMarginMs;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                       INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}) {
    // Not every handle takes every option; what it refuses it does not need.
    InternetSetOptionW(handle, option, &ms, sizeof ms);
  }
}

bool OpenConnection(std::wstring_view agent, const std::wstring& host, INTERNET_PORT port,
                    DWORD service, DWORD flags, const TransferLimits& limits,
                    InternetHandles* handles, std::string* error) {
  std::wstring agent_text(agent);
  handles->session =
      InternetOpenW(agent_text.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!handles->session) {
    *error = LastInternetErrorText();
    return false;
  }
  SetInternetTimeouts(handles->session, limits);
  handles->connection = InternetConnectW(handles->session, host.c_str(), port, nullptr, nullptr,
                                         service, flags, kContext);
  if (!handles->connection) {
    *error = LastInternetErrorText();
    return false;
  }
  SetInternetTimeouts(handles->connection, limits);
  return true;
}

bool ParseHost(std::string_view host, INTERNET_PORT default_port, std::wstring* name,
               INTERNET_PORT* port, std::string* error) {
  std::string plain;
  uint16_t given = 0;
  bool ok = SplitHostPort(host, &plain, &given) && !plain.empty();
  for (char c : plain) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || std::strchr("/\\@?#", c)) ok = false;
  }
  if (!ok) {
    *error = InternetErrorText(ERROR_INTERNET_INVALID_URL);
    return false;
  }
  *name = ToUtf16(plain);
  *port = given ? given : default_port;
  return true;
}

std::string LimitText(BlockingCalls::Outcome outcome) {
  switch (outcome) {
    case BlockingCalls::Outcome::kStalled:
      return InternetErrorText(ERROR_INTERNET_TIMEOUT);
    case BlockingCalls::Outcome::kCancelled:
      return InternetErrorText(ERROR_INTERNET_OPERATION_CANCELLED);
    case BlockingCalls::Outcome::kDone:
      break;
  }
  return std::string();
}

void CloseThrough(BlockingCalls& calls, std::shared_ptr<TransferState> state) {
  if (!state) return;
  calls.RunLast([state](CallProgress&) { state->handles.Close(); });
}

namespace {

// Fills state.block with up to `size` body bytes, fewer only when the body
// ends; sets state.error when a read fails.
void FillBlock(TransferState& s, size_t size, size_t piece, CallProgress& progress) {
  s.block.resize(size);
  size_t got = 0;
  while (got < size && !progress.GivenUp()) {
    DWORD want = static_cast<DWORD>(std::min(piece, size - got));
    if (piece == kReadWhatArrived) {
      DWORD available = 0;
      if (!InternetQueryDataAvailable(s.handles.object, &available, 0, 0)) {
        s.error = LastInternetErrorText();
        break;
      }
      want = static_cast<DWORD>(std::min<size_t>(available, size - got));
    }
    DWORD read = 0;
    if (want > 0 && !InternetReadFile(s.handles.object, s.block.data() + got, want, &read)) {
      s.error = LastInternetErrorText();
      break;
    }
    if (read == 0) {
      s.ended = true;
      break;
    }
    got += read;
    progress.Arrived(read);
  }
  s.block.resize(got);
}

}  // namespace

int64_t ReadBody(BlockingCalls& calls, const std::shared_ptr<TransferState>& state, size_t piece,
                 std::optional<uint64_t> announced, uint64_t* received, void* buffer, size_t size,
                 std::string* error) {
  // A given-up call may still be filling the state: nothing of it is read.
  BlockingCalls::Outcome outcome = calls.given_up();
  size_t got = 0;
  if (outcome == BlockingCalls::Outcome::kDone && size > 0 && !state->ended) {
    if (announced) calls.Announce(*announced);
    outcome = calls.Run(
        [state, piece, size](CallProgress& progress) { FillBlock(*state, size, piece, progress); });
    if (outcome == BlockingCalls::Outcome::kDone) got = state->block.size();
  }
  if (outcome == BlockingCalls::Outcome::kCancelled) return 0;  // the end of the data
  if (outcome == BlockingCalls::Outcome::kStalled) {
    *error = LimitText(outcome);
    return -1;
  }
  if (!state->error.empty()) {
    *error = state->error;
    return -1;
  }
  if (state->ended && announced && *received + got < *announced) {
    *error = InternetErrorText(ERROR_INTERNET_CONNECTION_ABORTED);
    return -1;
  }
  std::memcpy(buffer, state->block.data(), got);
  *received += got;
  return static_cast<int64_t>(got);
}

std::wstring ProgramName() {
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length < MAX_PATH ? length : 0);
  size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.erase(dot);
  return name.empty() ? std::wstring(L"vxupdate") : name;
}

}  // namespace vx::platform::win32
