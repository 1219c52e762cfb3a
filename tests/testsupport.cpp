/*
 * Test fixtures: a schema-created database opened through a fresh connection per call, a folder
 * locked by permissions and, under root, the immutable flag, a scripted answerer for message
 * boxes, and key-by-key typing. Each fixture undoes its setting in its destructor.
 */
#include "testsupport.h"

#include "data/schema.h"

#include <QFile>
#include <QProcess>
#include <unistd.h>

// `dir` is declared before `path`, so the temporary folder exists when the path is built.
TempDb::TempDb() : path(dir.filePath(QStringLiteral("Tessadb/vindero.mdb"))) { Schema::createDatabase(path); }

void TempDb::exec(const QString &sql) const {
  Connection c;
  c.open(path);
  c.exec(sql);
}

QVariant TempDb::scalar(const QString &sql) const {
  Connection c;
  c.open(path);
  Statement s(c, sql);
  // A query with no rows gives a null QVariant.
  return s.step() ? s.column(0) : QVariant();
}

LockedFolder::LockedFolder(const QString &path) : m_path(path) {
  QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
  if (geteuid() == 0)
    m_immutable = QProcess::execute(u"chattr"_qs, {u"+i"_qs, path}) == 0;
  QFile probe(path + u"/.probe"_qs);
  // The lock counts only if writing a probe file fails; a probe that did open is removed.
  m_ok = !probe.open(QIODevice::WriteOnly);
  if (!m_ok)
    probe.remove();
}

LockedFolder::~LockedFolder() {
  if (m_immutable)
    QProcess::execute(u"chattr"_qs, {u"-i"_qs, m_path});
  QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

DialogScript::DialogScript() {
  Dialogs::setAnswerer([this](const Dialogs::Request &r) {
    if (!m_queue.empty()) {
      const Dialogs::Button b = m_queue.front();
      m_queue.pop_front();
      return b;
    }
    // Without queued answers a Yes|No box gets Yes, an Ok|Cancel box Ok.
    for (Dialogs::Button b : {Dialogs::Ok, Dialogs::Yes, Dialogs::Cancel, Dialogs::No})
      if (r.buttons & b)
        return b;
    return Dialogs::NoButton;
  });
}

DialogScript::~DialogScript() { Dialogs::setAnswerer(nullptr); }

QStringList DialogScript::texts() const {
  QStringList l;
  for (const auto &r : Dialogs::asked())
    l << r.text;
  return l;
}

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

void typeText(QWidget *w, const QString &text) {
  for (const QChar ch : text) {
    // 'a' becomes Key_A; Chinese characters go as Key_unknown, their text carrying the character.
    const int key = ch.isDigit() || (ch.unicode() < 128 && ch.isLetter()) ? ch.toUpper().unicode() : Qt::Key_unknown;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &release);
  }
}
