// The desktop's services on the session bus: a notification when a batch
// ends, with an action that opens its output folder, and a file shown in the
// file manager. A desktop without them gets nothing and no error: the caller
// falls back on opening the folder.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace strella::window {

class TDesktopBus : public QObject {
  Q_OBJECT
 public:
  explicit TDesktopBus(const QDBusConnection& bus, QObject* parent = nullptr);

  // Sends the notification; its "Open Folder" action emits OpenFolderRequested(folder).
  void Notify(const QString& summary, const QString& body, const QString& folder);
  // Asks the file manager to show the file selected in its folder; without
  // one answering, fallback runs instead.
  void ShowItem(const QString& file, std::function<void()> fallback);

 signals:
  void OpenFolderRequested(const QString& folder);

 private slots:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  std::map<uint, QString> folders_;  // the folders of notifications still shown, by id
};

inline constexpr char kOpenFolderAction[] = "open-folder";

}  // namespace strella::window
