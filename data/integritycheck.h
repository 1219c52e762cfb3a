#pragma once
// The whole file checked (the engine's quick check of every page) on a
// connection and a thread of their own, after the program has started: a
// damaged page anywhere is found at once, without holding up the start.
#include <QObject>
#include <QString>
#include <atomic>

class QThread;
struct sqlite3;

class IntegrityCheck : public QObject {
  Q_OBJECT
public:
  explicit IntegrityCheck(const QString &path, QObject *parent = nullptr);
  // Stops a check that is still running and waits for its thread.
  ~IntegrityCheck() override;
  void start();
  // Runs the check here and now; returns what is wrong (empty: the file is
  // whole). A file that is busy or cannot be read counts as whole here: the
  // program reports those where it meets them.
  static QString run(const QString &path, std::atomic<sqlite3 *> *running = nullptr);

signals:
  // On the thread that started the check.
  void finished(const QString &problem);

private:
  QString m_path;
  QThread *m_thread = nullptr;
  std::atomic<sqlite3 *> m_running{nullptr};
};
