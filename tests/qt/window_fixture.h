// The window tests' fixture: the updater's test fixture (a game folder of its
// own, its own registry hives), a shell that records what it would open, and
// helpers for skins and link files.
#pragma once

#include <QImage>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "records/installation_context.h"
#include "records/registry_layer.h"
#include "tests/support/updater_test.h"

namespace vx::testing {

// Opens nothing; remembers what it was asked to open.
class RecordingShell : public platform::ShellServices {
 public:
  RecordingShell() : installed_(platform::ShellSlot(), this) {}
  bool SpecialFolderPath(platform::ShellFolder, std::string*) override { return false; }
  std::string_view ShortcutExtension() override { return ".desktop"; }
  bool SaveShortcut(std::string_view, const platform::ShellLink&) override { return false; }
  bool OpenDocument(std::string_view target) override {
    std::lock_guard<std::mutex> lock(mu_);
    opened_.emplace_back(target);
    return true;
  }
  std::vector<std::string> opened() const {
    std::lock_guard<std::mutex> lock(mu_);
    return opened_;
  }

 private:
  platform::ScopedService<platform::ShellServices> installed_;
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
};

class WindowTest : public UpdaterTest {
 protected:
  // A real bitmap file in the skins folder, filled with one colour.
  void PutSkin(const std::string& name, int width = 618, int height = 447,
               QColor colour = Qt::darkGreen) {
    Put("utils/vxupdateskins/.keep", "");
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(root_ + "/utils/vxupdateskins/" + name), "BMP"));
  }
  void SetSetting(const std::string& name, const std::string& value) {
    ASSERT_TRUE(WriteRegistryText(g_install.UpdaterSettingsKey, name, value));
  }
  std::string Setting(const std::string& name) {
    std::string value = "(missing)";
    ReadRegistryText(g_install.UpdaterSettingsKey, name, &value);
    return value;
  }

  RecordingShell shell_;
};

}  // namespace vx::testing
