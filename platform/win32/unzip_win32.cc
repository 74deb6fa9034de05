// Info-ZIP's unzip.exe (cross-built from Debian's source) as a child process:
// the "unzip.exe" beside the running program, never one on the search path,
// started with an explicit command line, an environment of its own and
// standard input from NUL, in no console window of its own. Its two output
// streams are read by one thread each and handed to the calling thread, which
// alone calls the sink.
#include "platform/win32/windows_api.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/common/unzip_common.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/win32/child_process.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/unzip_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

// What the reading threads hand over: a block of one stream, or its end.
struct Chunk {
  int stream = 0;
  std::string data;
  bool end = false;
};

class ChunkQueue {
 public:
  void Push(Chunk chunk) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      chunks_.push_back(std::move(chunk));
    }
    ready_.notify_one();
  }
  Chunk Pop() {
    std::unique_lock<std::mutex> lock(mu_);
    ready_.wait(lock, [this] { return !chunks_.empty(); });
    Chunk chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return chunk;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<Chunk> chunks_;
};

void ReadPipe(HANDLE pipe, int stream, ChunkQueue* queue) {
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    queue->Push({stream, std::string(buffer, got), false});
  }
  queue->Push({stream, {}, true});
}

// Only what the program needs: the system folder, and the time zone when the
// updater has one, so that no options come from UNZIP or UNZIPOPT.
std::wstring ChildEnvironment() {
  std::wstring block;
  for (const wchar_t* name : {L"SystemRoot", L"TZ"}) {
    wchar_t value[1024] = {};
    DWORD got = GetEnvironmentVariableW(name, value, 1024);
    if (got == 0 || got >= 1024) continue;
    block += std::wstring(name) + L"=" + value;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

std::wstring ProgramBesideUs() {
  std::string own;
  if (!Files().GetModuleFileName(&own)) return {};
  return FolderOfPath(WidePath(own)) + L"\\unzip.exe";
}

class Win32Unzip : public UnzipProgram {
 public:
  explicit Win32Unzip(std::optional<std::string> program) : program_(std::move(program)) {}

  std::string ProgramPath() override {
    std::call_once(found_, [this] {
      std::wstring path = program_ ? FullPath(WidePath(*program_)) : ProgramBesideUs();
      DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        path_ = path;
      }
    });
    return ToUtf8(path_);
  }

  int Run(const std::vector<std::string>& argv, const UnzipLineSink& sink) override {
    if (ProgramPath().empty()) return kUnzipNotFound;
    std::vector<std::string> args = common::UnzipNativeArguments(argv);
    if (args.empty()) args.push_back("unzip.exe");
    ChildStart child;
    child.program = path_;
    if (!BuildCommandLine(args, &child.command_line)) return kUnzipNotStarted;
    const std::wstring environment = ChildEnvironment();
    child.environment = environment.c_str();
    child.flags = CREATE_NO_WINDOW;

    SECURITY_ATTRIBUTES plain = {sizeof plain, nullptr, FALSE};
    HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &plain, OPEN_EXISTING, 0, nullptr);
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    bool piped = CreatePipe(&out_read, &out_write, &plain, 0);
    piped = CreatePipe(&err_read, &err_write, &plain, 0) && piped;
    PROCESS_INFORMATION info = {};
    bool started = false;
    if (piped && null_input != INVALID_HANDLE_VALUE) {
      child.std_input = null_input;
      child.std_output = out_write;
      child.std_error = err_write;
      started = StartChild(child, &info);
    }
    // Only the child may hold the writing ends, so that its exit ends the reads.
    for (HANDLE handle : {null_input, out_write, err_write}) {
      if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
      if (out_read) CloseHandle(out_read);
      if (err_read) CloseHandle(err_read);
      return kUnzipNotStarted;
    }
    CloseHandle(info.hThread);

    ChunkQueue queue;
    std::thread out_thread(ReadPipe, out_read, 0, &queue);
    std::thread err_thread(ReadPipe, err_read, 1, &queue);
    common::UnzipLineReader out(UnzipStream::kOutput, sink, true);
    common::UnzipLineReader err(UnzipStream::kError, sink, true);
    common::UnzipLineReader* readers[2] = {&out, &err};
    for (int open_streams = 2; open_streams > 0;) {
      Chunk chunk = queue.Pop();
      if (chunk.end) {
        readers[chunk.stream]->Finish();
        --open_streams;
      } else {
        readers[chunk.stream]->Add(chunk.data.data(), chunk.data.size());
      }
    }
    out_thread.join();
    err_thread.join();
    CloseHandle(out_read);
    CloseHandle(err_read);

    DWORD code = kUnzipNotStarted;
    WaitForSingleObject(info.hProcess, INFINITE);
    if (!GetExitCodeProcess(info.hProcess, &code)) code = kUnzipNotStarted;
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
  }

 private:
  std::optional<std::string> program_;
  std::once_flag found_;
  std::wstring path_;
};

Win32Unzip g_unzip(std::nullopt);

}  // namespace

std::unique_ptr<UnzipProgram> NewUnzipProgram(std::string program) {
  return std::make_unique<Win32Unzip>(std::move(program));
}

void InstallUnzip() { UnzipSlot().Exchange(&g_unzip); }

}  // namespace vx::platform::win32
