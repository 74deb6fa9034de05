// The second Windows program of the tests: the other process that shares a
// named mutex with the test program, and a program that reports the argument
// vector it was started with. It carries a version block of its own
// (peer_version.rc) for the version-resource tests.
//   vxwinpeer.exe mutex NAME FOLDER   creates and owns NAME, writes
//                                     FOLDER\created ("1" when it existed),
//                                     waits for FOLDER\release, writes
//                                     FOLDER\done and ends
//   vxwinpeer.exe args FILE           writes its argument vector to FILE,
//                                     one UTF-8 line each
//   vxwinpeer.exe running FOLDER      a program that runs on: writes
//                                     FOLDER\running, waits for
//                                     FOLDER\release and ends
//   vxwinpeer.exe success ...         a restarted updater (the stub's tests):
//                                     writes its argument vector to
//                                     "restarted" in the current folder
#include <windows.h>
// After windows.h, whose types it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string ToUtf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

bool WriteText(const std::wstring& path, const std::string& text) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
  return fclose(file) == 0 && ok;
}

int HoldMutex(const wchar_t* name, const std::wstring& folder) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
  bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (!mutex || !WriteText(folder + L"\\created", existed ? "1" : "0")) return 2;
  for (int i = 0;
       i < 6000 && GetFileAttributesW((folder + L"\\release").c_str()) == INVALID_FILE_ATTRIBUTES;
       ++i) {
    Sleep(10);
  }
  // Ends without releasing: the system releases what a process held.
  return WriteText(folder + L"\\done", "1") ? 0 : 3;
}

std::string Lines(int argc, wchar_t** argv) {
  std::string lines;
  for (int i = 0; i < argc; ++i) lines += ToUtf8(argv[i]) + "\n";
  return lines;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 1;
  std::wstring mode = argv[1];
  if (mode == L"success") return WriteText(L"restarted", Lines(argc, argv)) ? 0 : 3;
  if (argc < 3) return 1;
  if (mode == L"running") {
    std::wstring folder = argv[2];
    if (!WriteText(folder + L"\\running", "1")) return 2;
    for (int i = 0;
         i < 6000 && GetFileAttributesW((folder + L"\\release").c_str()) == INVALID_FILE_ATTRIBUTES;
         ++i) {
      Sleep(10);
    }
    return 0;
  }
  if (mode == L"mutex" && argc == 4) return HoldMutex(argv[2], argv[3]);
  if (mode == L"args") return WriteText(argv[2], Lines(argc, argv)) ? 0 : 3;
  return 1;
}
