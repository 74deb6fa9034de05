// PLACEHOLDER: replaced by the SQLite registry.
#include "platform/registry.h"

namespace vx::platform {
namespace {
class NoRegistry : public Registry {
 public:
  bool KeyExists(Hive, std::string_view) override { return false; }
  bool ReadText(Hive, std::string_view, std::string_view, size_t, std::string*) override { return false; }
  bool WriteText(Hive, std::string_view, std::string_view, std::string_view) override { return false; }
  bool ReadNumber(Hive, std::string_view, std::string_view, uint32_t*) override { return false; }
  bool WriteNumber(Hive, std::string_view, std::string_view, uint32_t) override { return false; }
  DeleteOutcome DeleteValue(Hive, std::string_view, std::string_view) override { return DeleteOutcome::kFailed; }
};
NoRegistry g_registry;
ServiceSlot<Registry> g_slot(&g_registry);
}  // namespace
Registry& Reg() { return g_slot.Get(); }
Registry* ReplaceReg(Registry* replacement) { return g_slot.Replace(replacement); }
}  // namespace vx::platform
