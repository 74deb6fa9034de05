// A stand-in for the programs that the updater starts or opens on Windows and
// that are not ours (the game's launcher, the program that opens a document):
// it appends one line to the file that VXDEMO_LOG names, saying which program
// it stands in for, where it was started, with what, and the game version that
// the folder's version.txt holds, then ends.
#include <windows.h>
// After windows.h, whose types it needs.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::string ToUtf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) {
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  }
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  wchar_t log[MAX_PATH * 2] = {};
  if (!argv || !GetEnvironmentVariableW(L"VXDEMO_LOG", log, MAX_PATH * 2)) return 1;
  wchar_t own[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH * 2);
  std::wstring name = own;
  name = name.substr(name.find_last_of(L"\\/") + 1);
  wchar_t folder[MAX_PATH * 2] = {};
  GetCurrentDirectoryW(MAX_PATH * 2, folder);
  std::string line = ToUtf8(name) + " (a stand-in) started in " + ToUtf8(folder) + " with:";
  for (int i = 1; i < argc; ++i) line += " \"" + ToUtf8(argv[i]) + "\"";
  char version[64] = {};
  if (FILE* file = _wfopen(L"version.txt", L"rb")) {
    size_t got = fread(version, 1, sizeof version - 1, file);
    fclose(file);
    while (got > 0 && (version[got - 1] == '\n' || version[got - 1] == '\r')) version[--got] = 0;
    line += std::string(", game version ") + version;
  }
  line += "\n";
  FILE* out = _wfopen(log, L"ab");
  if (!out) return 1;
  bool ok = fwrite(line.data(), 1, line.size(), out) == line.size();
  return fclose(out) == 0 && ok ? 0 : 1;
}
