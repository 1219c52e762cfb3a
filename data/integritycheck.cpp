#include "integritycheck.h"

#include "connection.h"

#include <QThread>
#include <sqlite3.h>

IntegrityCheck::IntegrityCheck(const QString &path, QObject *parent) : QObject(parent), m_path(path) {}

IntegrityCheck::~IntegrityCheck() {
  if (!m_thread)
    return;
  if (sqlite3 *db = m_running.load())
    sqlite3_interrupt(db);
  m_thread->wait();
  delete m_thread;
}

QString IntegrityCheck::run(const QString &path, std::atomic<sqlite3 *> *running) {
  QStringList problems;
  try {
    Connection c;
    c.openReadOnly(path, false);
    c.exec(QStringLiteral("PRAGMA busy_timeout=1000"));
    // The check reads each page once, in the order of its tree: a page
    // cache of its own beside the desk's would only hold pages never read
    // again, while the window has just come up.
    c.exec(QStringLiteral("PRAGMA cache_size=-256"));
    if (running)
      running->store(c.handle());
    Statement s(c, QStringLiteral("PRAGMA quick_check(20)"));
    while (s.step())
      problems << s.column(0).toString();
    if (running)
      running->store(nullptr);
    if (problems == QStringList{QStringLiteral("ok")})
      problems.clear();
  } catch (const EDatabaseError &e) {
    if (running)
      running->store(nullptr);
    if (e.kind() == ErrorKind::Corrupt || e.kind() == ErrorKind::NotADatabase)
      problems << e.detail();
  }
  return problems.join(u'\n');
}

void IntegrityCheck::start() {
  if (m_thread)
    return;
  m_thread = QThread::create([this] {
    const QString problem = run(m_path, &m_running);
    QMetaObject::invokeMethod(this, [this, problem] { emit finished(problem); }, Qt::QueuedConnection);
  });
  m_thread->start(QThread::LowPriority);
}
