// One window per user session. The first start listens on a local socket in
// the user's runtime folder; a later start hands its command line to it and
// ends, so that two windows never share (and overwrite) one kept list.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace strella::window {

// The socket's path: per user, under $XDG_RUNTIME_DIR (Qt's runtime folder).
QString InstanceSocketPath();

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // What a running window answers a handed-over line with: empty when it
  // took the line, else why not.
  using TRequestHandler = std::function<QString(const QStringList& args)>;

  enum class TClaim { Listening, HandedOver, Failed };

  // Hands args to a running window; with none answering (none runs, or a
  // killed one left its socket behind) this process listens instead. reply
  // holds the running window's answer after HandedOver, the reason after Failed.
  TClaim Claim(const QStringList& args, QString& reply);

  // Requests that arrive once listening go to the handler (queued until set).
  void SetHandler(TRequestHandler handler) { handler_ = std::move(handler); }

 private:
  bool HandOver(const QStringList& args, QString& reply);
  bool Listen(QString& error);
  void Serve();

  std::unique_ptr<QLocalServer> server_;
  TRequestHandler handler_;
};

}  // namespace strella::window
