// PLACEHOLDER: replaced by the PE and ELF version block reader.
#include "platform/version_resource.h"

namespace vx::platform {
namespace {
class NoVersions : public VersionResources {
 public:
  bool QueryFixedVersion(std::string_view, FixedFileVersion*) override { return false; }
  bool QueryTranslation(std::string_view, uint16_t*, uint16_t*) override { return false; }
  bool QueryString(std::string_view, std::string_view, std::string*) override { return false; }
};
NoVersions g_versions;
ServiceSlot<VersionResources> g_slot(&g_versions);
}  // namespace
VersionResources& Versions() { return g_slot.Get(); }
VersionResources* ReplaceVersions(VersionResources* replacement) { return g_slot.Replace(replacement); }
}  // namespace vx::platform
