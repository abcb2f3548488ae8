/*
 * Connects the window to the desktop's notification and file-manager services over a session D-Bus
 * connection. Notify sends an asynchronous Notify call, and once the reply carries the
 * notification id it records the output folder under that id in folders_. The bus's ActionInvoked
 * signal looks that id up and emits OpenFolderRequested; NotificationClosed drops the entry.
 * ShowItem asks the file manager to show a file and runs the caller's fallback when the bus is
 * down or the call fails.
 */
#include "app/window/desktop_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <QVariantMap>

#include "app/window/main_window.h"

namespace strella::window {
namespace {

// The freedesktop service names and object paths; each service's interface name is the same string
// as its service name.
constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
constexpr char kFileManager[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";

}  // namespace

TDesktopBus::TDesktopBus(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  // With no connection no signals are wired, and Notify and ShowItem make the same check before
  // doing anything.
  if (!bus_.isConnected()) return;
  bus_.connect(kNotifications, kNotificationsPath, kNotifications, "ActionInvoked", this,
               SLOT(ActionInvoked(uint, QString)));
  bus_.connect(kNotifications, kNotificationsPath, kNotifications, "NotificationClosed", this,
               SLOT(NotificationClosed(uint, uint)));
}

// Sent without waiting: a bus without a notification service answers with an
// error, which is left unread.
void TDesktopBus::Notify(const QString& summary, const QString& body, const QString& folder) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, "Notify");
  QVariantMap hints;
  hints["desktop-entry"] = QString("strella");
  // Arguments in the order the notification spec sets: app name, replaces-id 0 for a new
  // notification, icon, summary, body, actions as key and label pairs, hints, and timeout -1 for
  // the server's default.
  call << QString(kMainCaption) << uint(0) << QString("video-x-generic") << summary << body
       << QStringList{kOpenFolderAction, "Open Folder"} << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, folder] {
    const QDBusPendingReply<uint> reply = *watcher;
    // Only a successful reply gives the id that later signals carry, so a failed call leaves no
    // folder behind.
    if (!reply.isError()) folders_[reply.value()] = folder;
    watcher->deleteLater();
  });
}

void TDesktopBus::ShowItem(const QString& file, std::function<void()> fallback) {
  if (!bus_.isConnected()) {
    fallback();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, kFileManagerPath, kFileManager, "ShowItems");
  // ShowItems takes a list of file URIs and a startup id, which is left empty here.
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, fallback] {
    if (watcher->isError()) fallback();
    watcher->deleteLater();
  });
}

void TDesktopBus::ActionInvoked(uint id, const QString& action) {
  const auto found = folders_.find(id);
  // Ids that Notify never recorded, such as other programs' notifications, and any action other
  // than open-folder are ignored.
  if (found == folders_.end() || action != kOpenFolderAction) return;
  emit OpenFolderRequested(found->second);
}

void TDesktopBus::NotificationClosed(uint id, uint) { folders_.erase(id); }

}  // namespace strella::window
