#include "app/window/single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace strella::window {
namespace {

// A window busy starting up answers once its event loop runs.
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 20000;

QString RuntimeFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  QDir().mkpath(folder);
  return folder;
}

// Reads one QDataStream value once all of it has arrived.
template <typename T>
bool ReadWhole(QLocalSocket& socket, T& value, int timeout_ms) {
  QDataStream in(&socket);
  for (;;) {
    in.startTransaction();
    in >> value;
    if (in.commitTransaction()) return true;
    if (!socket.waitForReadyRead(timeout_ms)) return false;
  }
}

}  // namespace

QString InstanceSocketPath() { return RuntimeFolder() + "/strella-window"; }

TSingleInstance::TClaim TSingleInstance::Claim(const QStringList& args, QString& reply) {
  // Two starts at once: the lock lets one of them find the socket and the
  // other listen, never both listen or remove each other's socket.
  QLockFile lock(InstanceSocketPath() + ".lock");
  if (!lock.tryLock(kAnswerMs)) {
    reply = "cannot lock " + lock.fileName() + ": another start holds it";
    return TClaim::Failed;
  }
  if (HandOver(args, reply)) return TClaim::HandedOver;
  if (!reply.isEmpty()) return TClaim::Failed;
  return Listen(reply) ? TClaim::Listening : TClaim::Failed;
}

// False with reply empty when no window answers on the socket.
bool TSingleInstance::HandOver(const QStringList& args, QString& reply) {
  QLocalSocket socket;
  socket.connectToServer(InstanceSocketPath());
  if (!socket.waitForConnected(kConnectMs)) return false;
  {
    QDataStream out(&socket);
    out << args;
  }
  socket.flush();
  if (!ReadWhole(socket, reply, kAnswerMs)) {
    reply = "the running window did not answer: " + socket.errorString();
    return false;
  }
  return true;
}

bool TSingleInstance::Listen(QString& error) {
  const QString path = InstanceSocketPath();
  // Nothing answered: what is left is a killed window's socket.
  QLocalServer::removeServer(path);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    error = "cannot listen on " + path + ": " + server_->errorString();
    server_.reset();
    return false;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, &TSingleInstance::Serve);
  return true;
}

// Each connection sends one argument list and gets one answer.
void TSingleInstance::Serve() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto answer = [this, socket] {
      QDataStream in(socket);
      in.startTransaction();
      QStringList args;
      in >> args;
      if (!in.commitTransaction()) return;  // the rest is still on its way
      QDataStream out(socket);
      out << (handler_ ? handler_(args) : QString("the running window cannot take files yet"));
      socket->flush();
    };
    connect(socket, &QLocalSocket::readyRead, this, answer);
    answer();
  }
}

}  // namespace strella::window
