// "Patchw32.dll" as the updater sees it on Windows: loaded with LoadLibraryW, its one
// export "RTPatchApply32@12" found with GetProcAddress and called through the stdcall
// types of platform/library.h, the folder in the OEM code page and the patch file in
// the ANSI one.
#include <windows.h>

#include <cctype>
#include <set>

#include "platform/library.h"
#include "tests/windows/engine_windows_util.h"
#include "vxpatch/errors.h"

namespace vxpatch::wintest {
namespace {

// The tests call the loaded DLL through apply_ with one quoted command line, then compare the
// result code, the recorded callbacks and the target tree; one test reads the headers of the
// mapped image instead. Recorder is a plain function with no context argument, so it reaches the
// running test's calls_ through g_calls and its stop condition through g_stop_on. SetUp fills both
// before the test body runs, so a test sets g_stop_on in its body, before the call it is meant
// for.
std::vector<Call>* g_calls = nullptr;
uint32_t g_stop_on = 0;

// The message is recorded before it is answered, so a refused one is still the last entry of
// calls_. Null asks the engine to stop; the 1 is only a non-null pointer and is not dereferenced
// here.
void* VX_PATCH_CALL Recorder(uint32_t id, void* param) {
  g_calls->push_back(Record(id, param));
  return id == g_stop_on ? nullptr : reinterpret_cast<void*>(1);
}

// A name as the engine's command takes it: UTF-8.
std::string Utf8(const std::wstring& text) {
  // The first call only measures. With -1 as input length the count includes the terminating null,
  // which the second call writes too and the resize drops: "abc" gives a length of 4 and a result
  // of 3 bytes.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), length, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

class WindowsEngineLibrary : public EngineWindowsTest {
 protected:
  void SetUp() override {
    EngineWindowsTest::SetUp();
    library_ = LoadLibraryW(UnderWine(VX_ENGINE_DLL).c_str());
    ASSERT_NE(library_, nullptr) << GetLastError();
    // GetProcAddress takes a null-terminated name, so the constant behind data() must end in a
    // null.
    apply_ = reinterpret_cast<vx::platform::PatchApplyFunction>(reinterpret_cast<void*>(
        GetProcAddress(library_, vx::platform::kPatchEngineEntryName.data())));
    ASSERT_NE(apply_, nullptr);
    g_calls = &calls_;
    g_stop_on = 0;
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so the handle may still be
    // null here.
    if (library_) FreeLibrary(library_);
    g_calls = nullptr;
    EngineWindowsTest::TearDown();
  }

  // The command the updater builds: quoted names, backslashes, "-u ".
  static std::string Command(const std::string& folder, const std::string& patch) {
    return "\"" + folder + "\" \"" + patch + "\" -u ";
  }
  static std::string Native(const fs::path& path) { return Utf8(path.wstring()); }

  HMODULE library_ = nullptr;
  vx::platform::PatchApplyFunction apply_ = nullptr;
};

TEST_F(WindowsEngineLibrary, ExportsOnlyTheEntryPointAndCarriesAVersion) {
  // A module handle is the address of the mapped image, so the relative addresses in its headers
  // are simply added to base, with no translation through the section table.
  const auto* base = reinterpret_cast<const BYTE*>(library_);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  // The machine is checked before the optional header is read, because that header has another
  // layout in 64-bit images.
  ASSERT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(directory.VirtualAddress, 0u);
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::vector<std::string> exported;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    exported.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  }
  EXPECT_EQ(exported, std::vector<std::string>{"RTPatchApply32@12"});
  // This counts the export address table, which also holds functions exported by number alone; 1
  // therefore rules out a nameless export that the list of names would not show.
  EXPECT_EQ(exports->NumberOfFunctions, 1u);
  EXPECT_EQ(GetProcAddress(library_, "RTPatchApply32"), nullptr);

  // Self-contained: nothing to ship beside it, only the system's own libraries.
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::set<std::string> imported;
  // The import table ends with a zeroed descriptor, so a Name of 0 stops the loop. Names are
  // lowered because import tables spell them in varying case, and the set merges repeats.
  for (const auto* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name; ++entry) {
    std::string name = reinterpret_cast<const char*>(base + entry->Name);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    imported.insert(name);
  }
  EXPECT_EQ(imported, (std::set<std::string>{"bcrypt.dll", "kernel32.dll", "msvcrt.dll"}));

  const std::wstring file = UnderWine(VX_ENGINE_DLL).wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major version and the low word the minor: 0x00010000 is 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, DWORD{VFT_DLL});
  wchar_t* name = nullptr;
  // The result points into block, as fixed does, so block must outlive both.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                             reinterpret_cast<void**>(&name), &length));
  EXPECT_EQ(std::wstring(name), L"Patchw32.dll");
}

// The updater names the folder as the registry has it (another letter case), in UTF-8
// like the patch file: a name that no single code page holds is patched too.
TEST_F(WindowsEngineLibrary, AppliesAFolderWhoseNameNoCodePageHolds) {
  const fs::path folder = work_ / L"Spiele \u00e9t\u00e9 \u30b2\u30fc\u30e0";
  fs::rename(target_, folder);
  const fs::path patch = work_ / L"temp \u00e9" / L"update \u0436.rtp";
  fs::create_directories(patch.parent_path());
  fs::copy_file(Patch(3), patch);
  std::wstring named = folder.wstring();
  // rfind takes the last match, the folder's own name, so a like-named parent folder stays as it
  // is; 6 is the length of "Spiele".
  named.replace(named.rfind(L"Spiele"), 6, L"SPIELE");
  EXPECT_EQ(apply_(Command(Native(named), Native(patch)).c_str(), &Recorder, 1), 0u);
  EXPECT_EQ(ReadTree(folder), ReadTree(NewTree()));
  ASSERT_FALSE(calls_.empty());
  std::vector<uint32_t> ids;
  for (const Call& call : calls_) {
    // Only messages numbered from kMsgProgress to kMsgFileDone are kept, so others before or after
    // them cannot disturb the check of the first and last one.
    if (call.id >= kMsgProgress && call.id <= kMsgFileDone) ids.push_back(call.id);
  }
  ASSERT_GE(ids.size(), 3u);
  EXPECT_EQ(ids.front(), uint32_t{kMsgFileCount});
  EXPECT_EQ(ids.back(), uint32_t{kMsgFileDone});
}

TEST_F(WindowsEngineLibrary, ErrorsAsResultsOrThroughTheCallback) {
  WriteFile(target_ / "game.exe", "not the old file");
  const std::string command = Command(Native(target_), Native(Patch(2)));
  // Without a callback the error itself is the result: 36, the number that the message text below
  // carries as "ept36". With a callback that refuses the error message, the result is
  // kResultStopped instead.
  EXPECT_EQ(apply_(command.c_str(), nullptr, 1), 36u);
  g_stop_on = kMsgError;
  EXPECT_EQ(apply_(command.c_str(), &Recorder, 1), kResultStopped);
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_.back().id, uint32_t{kMsgError});
  EXPECT_EQ(calls_.back().text, "vxpatch: ept36 wrong contents: game.exe");
  EXPECT_EQ(calls_[calls_.size() - 2].id, uint32_t{kMsgFileStart});
  EXPECT_EQ(calls_[calls_.size() - 2].text, "game.exe");
  EXPECT_EQ(apply_("\"x\" \"y\" -z ", nullptr, 1), 1u);
  EXPECT_EQ(apply_(nullptr, nullptr, 1), 1u);
}

TEST_F(WindowsEngineLibrary, StopFromTheCallbackKeepsTheOldFiles) {
  g_stop_on = kMsgFileDone;
  EXPECT_EQ(apply_(Command(Native(target_), Native(Patch(1))).c_str(), &Recorder, 1),
            kResultStopped);
  // ReadTree lists the engine's own files too, so a leftover journal or lock would fail this as
  // surely as a changed game file.
  EXPECT_EQ(ReadTree(target_), ReadTree(OldTree()));
}

}  // namespace
}  // namespace vxpatch::wintest
