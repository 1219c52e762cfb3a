#pragma once
// Shared fixtures: a delivered database in a temporary folder (or on a
// throwaway PostgreSQL server), a script of answers for the message boxes,
// and a fixed clock.
#include "data/connection.h"
#include "data/schema.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/usererror.h"
#include "kit/pgserver.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>


// The engines a parameterised test runs on, named "File" and "Server".
void PrintTo(Engine e, std::ostream *os);

struct TempDb {
  // The delivered database, on the file or on the server. With `school` a
  // server is set up as the README says (a server of the test's own: the
  // owner, the groups, the gate); `conninfo` is then the administrator's.
  explicit TempDb(Engine engine = Engine::SQLite, bool school = false);
  Engine engine;
  QTemporaryDir dir;
  QString path;     // the file (in `dir` also for a server, for what tests write beside it)
  QString conninfo; // the server's database
  std::unique_ptr<PgServer> server; // a school's own
  PgServer::School school;
  // Where the program goes: the file, or the server as its owner's account
  // (a school's desks before operators are on) or the test's account.
  Location location() const;
  // A school's desk once operators are on: the gate, and nothing more.
  Location gateLocation() const;
  // Runs statements on a connection of its own (another "program"; another desk).
  void exec(const QString &sql) const;
  QVariant scalar(const QString &sql) const;
  // The first column of every row, in order.
  QStringList list(const QString &sql) const;
  // The first row's columns joined by "|" (numbers as the program shows them
  // in a text, "-" for none), the same on both engines.
  QString row(const QString &sql) const;
  // The key that keeps table order, and where a table's keyed rows are.
  QString key() const;
  QString table(const QString &name) const;
  // A table of a test's own (columns as "名 TEXT"), made as the program's are.
  void createTable(const QString &name, const QStringList &columns) const;
  void open(Connection &c) const;
};

// Answers every message box while it lives: queued answers first, then the
// default (the box's only or first button).
class DialogScript {
public:
  DialogScript();
  ~DialogScript();
  void answer(Dialogs::Button b) { m_queue.push_back(b); }
  const std::vector<Dialogs::Request> &asked() const { return Dialogs::asked(); }
  QStringList texts() const;
  void clearAsked() { Dialogs::clearAsked(); }

private:
  std::deque<Dialogs::Button> m_queue;
};

// Sets the clock while it lives.
// n bytes of text that compresses as a database does (Chinese and ASCII).
QByteArray textBytes(int n);

// The seams of a window test: a modal window is shown, not run, and each file
// dialog answers the next of `answers` (nothing once they run out), its
// request kept in `requests`. Undone at the end.
struct WindowSeams {
  WindowSeams();
  ~WindowSeams();
  QStringList answers;
  QList<Dialogs::FileRequest> requests;
};

class FixedClock {
public:
  explicit FixedClock(const QDateTime &t) { Clock::setFixed(t); }
  void set(const QDateTime &t) { Clock::setFixed(t); }
  ~FixedClock() { Clock::setFixed({}); }
};

// Makes a folder unwritable while it lives, for whoever runs the test: by
// its permissions, and for root (who ignores them) by the immutable flag.
class LockedFolder {
public:
  explicit LockedFolder(const QString &path);
  ~LockedFolder();
  bool ok() const { return m_ok; }

private:
  QString m_path;
  bool m_ok = false, m_immutable = false;
};

class QWidget;
// Types text into a widget key by key, Chinese characters included (Qt Test's
// keyClicks takes ASCII only).
void typeText(QWidget *w, const QString &text);

// The keyboard round of a window, as a person presses Tab.
class QWidget;
// What Tab (or Shift+Tab) reaches from `start` until it comes round to it
// (200 presses at most).
QList<QWidget *> tabCycle(QWidget *start, Qt::Key key = Qt::Key_Tab);
// The widgets' names, for a failure's message.
std::string names(const QList<QWidget *> &widgets);
// Tab from `start` goes round `window` once and comes back: every control
// that takes Tab once, `page` (when given) in its order from its first,
// Shift+Tab the same round back.
void expectOneRound(QWidget *window, QWidget *start, const QList<QWidget *> &page = {});

// Runs build/tessaly-archive with `args` (at most five minutes); its output
// and errors go to `output` (bytes as written) when given. Returns the exit
// status.
int runArchiveTool(const QStringList &args, QByteArray *output = nullptr);

// The lines of a CSV file as the program saves them (UTF-8 after its byte
// order mark, lines ending CR LF); a file that is missing or has no mark
// fails the test.
QStringList csvLines(const QString &path);

// `yuan` of 培训费 paid in cash by `student`, taken by 小张.
void payTuition(Connection &c, const QString &student, int yuan);

// What `f` was refused with, in the user's words; empty when it went through.
inline QString refusalOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const EUserError &e) {
    return e.text();
  }
  return {};
}
