// PLACEHOLDER: replaced by the SimpleIni implementation.
#include "platform/ini.h"

namespace vx::platform {
namespace {
class NoIni : public IniFiles {
 public:
  std::string ReadString(std::string_view, std::string_view, std::string_view,
                         std::string_view fallback, size_t) override {
    return std::string(fallback);
  }
  bool WriteString(std::string_view, std::string_view, std::string_view, std::string_view) override {
    return false;
  }
};
NoIni g_ini;
ServiceSlot<IniFiles> g_slot(&g_ini);
}  // namespace
IniFiles& Ini() { return g_slot.Get(); }
IniFiles* ReplaceIni(IniFiles* replacement) { return g_slot.Replace(replacement); }
}  // namespace vx::platform
