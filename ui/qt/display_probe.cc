/*
 * Finds out whether a display and a Qt platform can be used without starting Qt's own platform
 * code: the display probes make a real connection and drop it at once, and the plugin probe looks
 * for a file. UseQtPlatform hands the chosen platform to Qt through the environment, so it has to
 * run before the application object is created.
 */
#include "ui/qt/display_probe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <cstring>
#include <string>

#include "platform/system.h"

namespace vx::ui {

bool QtDisplayProbe::OpensX11(std::string_view display) {
  const std::string name(display);
  // The connection's set-up (and its authorisation) is complete when this returns.
  xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
  // xcb_connect never returns null; a failed connection is an object in an error state, which
  // still has to be disconnected.
  const bool opened = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return opened;
}

bool QtDisplayProbe::OpensWayland(std::string_view path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte stays free for the closing zero that the cleared address provides: of Linux's 108
  // bytes a path may fill 107.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool opened = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return opened;
}

bool QtDisplayProbe::HasQtPlatform(std::string_view name) {
  // Qt's own folder, and the ones its variables add.
  QStringList folders = {QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms"};
  std::string value;
  if (platform::Sys().GetEnv("QT_QPA_PLATFORM_PLUGIN_PATH", &value)) {
    folders << QString::fromStdString(value);
  }
  if (platform::Sys().GetEnv("QT_PLUGIN_PATH", &value)) {
    for (const QString& folder : QString::fromStdString(value).split(':', Qt::SkipEmptyParts)) {
      folders << folder + "/platforms";
    }
  }
  // The star lets variants count too: "wayland" also matches libqwayland-egl.so.
  const QString pattern = "libq" + QString::fromUtf8(name.data(), name.size()) + "*.so";
  for (const QString& folder : folders) {
    if (!QDir(folder).entryList({pattern}, QDir::Files).isEmpty()) return true;
  }
  return false;
}

void UseQtPlatform(std::string_view name) {
  qputenv("QT_QPA_PLATFORM", QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace vx::ui
