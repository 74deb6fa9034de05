// The registry on Win32: the real HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER,
// in the 32-bit view that the game's 32-bit installer writes (on 64-bit
// Windows, HKLM\SOFTWARE\Wow6432Node), also from a 64-bit build. Each call
// opens and closes its key. The hive-file and registry-wait settings of the
// POSIX registry mean nothing here and are not read: the system keeps the
// store and serialises its callers itself.
#include "platform/win32/windows_api.h"

#include <vector>

#include "platform/registry.h"
#include "platform/win32/paths.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/utf16.h"

namespace vx::platform::win32 {
namespace {

constexpr REGSAM kView = KEY_WOW64_32KEY;

HKEY Root(Hive hive) {
  return hive == Hive::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The key path in the system's spelling: '\\' between its parts, no empty
// parts (the POSIX registry reads '/' as a separator too, so both do). False
// when it names no key below the hive's root or is not valid UTF-8.
bool KeyPath(std::string_view key, std::wstring* path) {
  std::wstring wide;
  if (!ToUtf16Exact(key, &wide)) return false;
  path->clear();
  std::wstring part;
  for (wchar_t c : wide) {
    if (c != L'\\' && c != L'/') {
      part.push_back(c);
      continue;
    }
    if (!part.empty()) *path += (path->empty() ? L"" : L"\\") + part;
    part.clear();
  }
  if (!part.empty()) *path += (path->empty() ? L"" : L"\\") + part;
  return !path->empty();
}

// An open key, closed when it goes.
class Key {
 public:
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  LSTATUS Open(Hive hive, std::string_view path, REGSAM access) {
    std::wstring wide;
    if (!KeyPath(path, &wide)) return ERROR_INVALID_PARAMETER;
    return RegOpenKeyExW(Root(hive), wide.c_str(), 0, access | kView, &key_);
  }
  LSTATUS Create(Hive hive, std::string_view path) {
    std::wstring wide;
    if (!KeyPath(path, &wide)) return ERROR_INVALID_PARAMETER;
    return RegCreateKeyExW(Root(hive), wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_SET_VALUE | kView, nullptr, &key_, nullptr);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The raw data of a value of the given type; false when missing or of another type.
bool QueryValue(HKEY key, const std::wstring& name, DWORD wanted, std::vector<BYTE>* data) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data->size());
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                      data->empty() ? nullptr : data->data(), &size);
    if (status == ERROR_SUCCESS && type == wanted && !data->empty()) {
      data->resize(size);
      return true;
    }
    if ((status != ERROR_SUCCESS && status != ERROR_MORE_DATA) || type != wanted) return false;
    // Asked for the size only, or the value grew meanwhile.
    data->resize(size + sizeof(wchar_t));
  }
  return false;
}

class Win32Registry : public Registry {
 public:
  bool KeyExists(Hive hive, std::string_view key) override {
    Key k;
    LSTATUS status = k.Open(hive, key, KEY_QUERY_VALUE);
    return status == ERROR_SUCCESS || status == ERROR_ACCESS_DENIED;
  }

  bool ReadText(Hive hive, std::string_view key, std::string_view name, size_t max_chars,
                std::string* text) override {
    Key k;
    std::wstring value_name;
    std::vector<BYTE> data;
    if (!ToUtf16Exact(name, &value_name) || k.Open(hive, key, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        !QueryValue(k.get(), value_name, REG_SZ, &data)) {
      return false;
    }
    std::wstring wide(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    // The stored terminator is no part of the text; a text may hold NULs of its own.
    if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    std::string found = ToUtf8(wide);
    if (found.size() > max_chars) return false;
    *text = std::move(found);
    return true;
  }

  bool WriteText(Hive hive, std::string_view key, std::string_view name,
                 std::string_view text) override {
    Key k;
    std::wstring value_name, wide;
    if (!ToUtf16Exact(name, &value_name) || !ToUtf16Exact(text, &wide) ||
        k.Create(hive, key) != ERROR_SUCCESS) {
      return false;
    }
    const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(k.get(), value_name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.c_str()), bytes) == ERROR_SUCCESS;
  }

  bool ReadNumber(Hive hive, std::string_view key, std::string_view name,
                  uint32_t* number) override {
    Key k;
    std::wstring value_name;
    std::vector<BYTE> data(sizeof(DWORD));
    if (!ToUtf16Exact(name, &value_name) || k.Open(hive, key, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        !QueryValue(k.get(), value_name, REG_DWORD, &data) || data.size() != sizeof(DWORD)) {
      return false;
    }
    DWORD value;
    memcpy(&value, data.data(), sizeof value);
    *number = value;
    return true;
  }

  bool WriteNumber(Hive hive, std::string_view key, std::string_view name,
                   uint32_t number) override {
    Key k;
    std::wstring value_name;
    if (!ToUtf16Exact(name, &value_name) || k.Create(hive, key) != ERROR_SUCCESS) return false;
    DWORD value = number;
    return RegSetValueExW(k.get(), value_name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
  }

  DeleteOutcome DeleteValue(Hive hive, std::string_view key, std::string_view name) override {
    Key k;
    std::wstring value_name;
    if (!ToUtf16Exact(name, &value_name)) return DeleteOutcome::kFailed;
    LSTATUS status = k.Open(hive, key, KEY_SET_VALUE);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_INVALID_PARAMETER) {
      return DeleteOutcome::kKeyMissing;
    }
    if (status != ERROR_SUCCESS) return DeleteOutcome::kFailed;
    return RegDeleteValueW(k.get(), value_name.c_str()) == ERROR_SUCCESS ? DeleteOutcome::kDeleted
                                                                         : DeleteOutcome::kFailed;
  }
};

Win32Registry g_registry;

}  // namespace

void InstallReg() { RegSlot().Exchange(&g_registry); }

}  // namespace vx::platform::win32
