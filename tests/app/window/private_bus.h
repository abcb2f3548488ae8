// A session bus of a test's own and a notification server on it.
#pragma once

#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <vector>

#include "fixtures.h"

namespace strella::window::test {

// A session bus of the test's own: a dbus-daemon with no services to start,
// so nothing but the test's service answers on it.
class TPrivateBus {
 public:
  TPrivateBus() {
    config_ = QString::fromStdString(fixtures::ScratchDir("window_private_bus")) + "/bus.conf";
    QFile file(config_);
    file.open(QIODevice::WriteOnly);
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n</busconfig>\n");
    file.close();
    daemon_.start("dbus-daemon", {"--config-file=" + config_, "--nofork", "--nopidfile", "--print-address=1"});
    if (daemon_.waitForStarted() && daemon_.waitForReadyRead(10000)) address_ = QString(daemon_.readLine()).trimmed();
  }
  ~TPrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  QDBusConnection Connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }
  QString Address() const { return address_; }

 private:
  QString config_, address_;
  QProcess daemon_;
};

// What a desktop's notification server is asked, as org.freedesktop.Notifications.
class TNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct TNotice {
    QString summary, body;
    QStringList actions;
  };
  std::vector<TNotice> notices;

 public slots:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    notices.push_back({summary, body, actions});
    return static_cast<uint>(notices.size());
  }
};

}  // namespace strella::window::test
