// tessaly_bench_find FILE: the find box of the main window at a million
// students, one keystroke at a time as staff type (编号, a name, its pinyin
// initials, a mobile number, an identity number, something nobody has), on
// the file and on a PostgreSQL server of the bench's own (durable, the file
// copied into it), side by side. Each keystroke is timed from the key's
// event to the list filled and painted; beside it, the engine's own best
// statement for the same students (one statement, prepared once, through
// the bare C API of each engine: sqlite3 and libpq), read whole. Then the
// one-time cost of a file made before the find box: the keys of all its
// names made when this version first opens it.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "data/studentfind.h"
#include "kit/pgserver.h"
#include "platform/dialogs.h"
#include "students/finder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

struct Typing {
  const char *what;
  QString text; // typed one character at a time
};

struct Spread {
  double median = 0, worst = 0;
  int keys = 0;
};

Spread spread(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? Spread{} : Spread{v[v.size() / 2], v.back(), int(v.size())};
}

// The engine's best for the same students: the searches of StudentFind as
// one statement, each part read by its index to its limit.
QString anchorSql(bool server, StudentFind::Kind kind) {
  const QString table = server ? QStringLiteral("tessaly.学员基本信息") : QStringLiteral("学员基本信息");
  const QString keys = server ? QStringLiteral("tessaly.姓名首字母") : QStringLiteral("姓名首字母");
  const QString key = server ? QStringLiteral("tessaly_key") : QStringLiteral("rowid");
  const QString c = server ? QStringLiteral(" COLLATE \"C\"") : QString();
  const QString p1 = server ? QStringLiteral("$1") : QStringLiteral("?1");
  const QString p2 = server ? QStringLiteral("$2") : QStringLiteral("?2");
  const QString cols = QStringLiteral("s.%1, s.编号, s.姓名, s.性别, s.参加班次, s.电话, s.手机, s.身份证号").arg(key);
  auto part = [&](const QString &col, bool desc = false) {
    return QStringLiteral("SELECT * FROM (SELECT %1 FROM %2 s WHERE s.%3%4 >= %5 AND s.%3%4 < %6 ORDER BY s.%3%4%7 LIMIT 51) AS t%3")
        .arg(cols, table, col, c, p1, p2, desc ? QStringLiteral(" DESC") : QString());
  };
  switch (kind) {
  case StudentFind::Kind::Digits:
    return QStringList{part(QStringLiteral("编号"), true), part(QStringLiteral("手机")), part(QStringLiteral("电话")),
                       part(QStringLiteral("身份证号"))}
        .join(QStringLiteral(" UNION ALL "));
  case StudentFind::Kind::IdNumber: return part(QStringLiteral("身份证号"));
  case StudentFind::Kind::Letters:
    return QStringLiteral("SELECT * FROM (SELECT %1 FROM %2 p JOIN %3 s ON s.姓名 = %4 WHERE p.首字母 >= %5 AND "
                          "p.首字母 < %6 ORDER BY p.首字母, p.姓名 LIMIT 51) AS k UNION ALL ")
               .arg(cols, keys, table, server ? QStringLiteral("(p.姓名 COLLATE \"default\")") : QStringLiteral("p.姓名"), p1,
                    p2) +
           part(QStringLiteral("姓名"));
  default: return part(QStringLiteral("姓名"));
  }
}

// What a prefix is bound as, as StudentFind binds it.
QString boundPrefix(const QString &typed) {
  const QString t = typed.trimmed();
  switch (StudentFind::kindOf(t)) {
  case StudentFind::Kind::IdNumber: return t.toUpper();
  case StudentFind::Kind::Letters: return t; // the initials are lower-cased, the name is not: both bound below
  default: return t;
  }
}

class Anchor {
public:
  virtual ~Anchor() = default;
  // Rows read for the typed text.
  virtual int run(const QString &typed) = 0;
};

class SqliteAnchor : public Anchor {
public:
  explicit SqliteAnchor(const QString &path) { sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr); }
  ~SqliteAnchor() override {
    for (sqlite3_stmt *s : m_statements)
      sqlite3_finalize(s);
    sqlite3_close(m_db);
  }
  int run(const QString &typed) override {
    const StudentFind::Kind kind = StudentFind::kindOf(typed);
    sqlite3_stmt *&s = m_statements[int(kind)];
    if (!s)
      sqlite3_prepare_v2(m_db, anchorSql(false, kind).toUtf8().constData(), -1, &s, nullptr);
    // Letters are looked up lower-cased (the typing here is lower case, so
    // the name's part reads the same text as the box's).
    QString prefix = boundPrefix(typed);
    if (kind == StudentFind::Kind::Letters)
      prefix = prefix.toLower();
    const QByteArray a = prefix.toUtf8(), b = StudentFind::prefixEnd(prefix).toUtf8();
    sqlite3_bind_text(s, 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int i = 0; i < 8; ++i)
        sqlite3_column_text(s, i);
      ++rows;
    }
    sqlite3_reset(s);
    return rows;
  }

private:
  sqlite3 *m_db = nullptr;
  sqlite3_stmt *m_statements[5] = {};
};

class PgAnchor : public Anchor {
public:
  explicit PgAnchor(const QString &conninfo) : m_pg(PQconnectdb(conninfo.toUtf8().constData())) {}
  ~PgAnchor() override { PQfinish(m_pg); }
  int run(const QString &typed) override {
    const StudentFind::Kind kind = StudentFind::kindOf(typed);
    const QString name = QStringLiteral("find%1").arg(int(kind));
    if (!m_prepared[int(kind)]) {
      PGresult *r = PQprepare(m_pg, name.toUtf8().constData(), anchorSql(true, kind).toUtf8().constData(), 2, nullptr);
      if (PQresultStatus(r) != PGRES_COMMAND_OK)
        std::fprintf(stderr, "anchor: %s\n", PQerrorMessage(m_pg));
      PQclear(r);
      m_prepared[int(kind)] = true;
    }
    QString prefix = boundPrefix(typed);
    if (kind == StudentFind::Kind::Letters)
      prefix = prefix.toLower();
    const QByteArray a = prefix.toUtf8(), b = StudentFind::prefixEnd(prefix).toUtf8();
    const char *values[2] = {a.constData(), b.constData()};
    PGresult *r = PQexecPrepared(m_pg, name.toUtf8().constData(), 2, values, nullptr, nullptr, 0);
    int rows = PQntuples(r);
    for (int i = 0; i < rows; ++i)
      for (int c = 0; c < 8; ++c)
        PQgetvalue(r, i, c);
    PQclear(r);
    return rows;
  }

private:
  PGconn *m_pg;
  bool m_prepared[5] = {};
};

struct Figures {
  QList<Spread> box, lookup, anchor;
  QList<int> lastRows;
};

// Types each text key by key into the main window's find box.
Figures measure(const Location &where, const QList<Typing> &typings, Anchor &anchor) {
  Figures f;
  auto program = startProgram(where, false);
  if (!program)
    return f;
  TForm1 *form = program->form1.get();
  form->resize(1024, 768);
  form->show();
  QApplication::processEvents();
  StudentFinder *finder = form->finder;
  for (int round = 0; round < 2; ++round) { // the first round warms the caches, the second is kept
    f.box.clear();
    f.anchor.clear();
    f.lastRows.clear();
    for (const Typing &t : typings) {
      finder->find_edit->clear();
      QApplication::processEvents();
      QList<double> box, lookup, bare;
      for (const QChar ch : t.text) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(finder->find_edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(finder->find_edit, &release);
        finder->matches_grid->repaint();
        QApplication::processEvents();
        box << timer.nsecsElapsed() / 1e6;
        timer.restart();
        StudentFind::find(DM->ADOConnection1, finder->find_edit->text(), 50);
        lookup << timer.nsecsElapsed() / 1e6;
        timer.restart();
        anchor.run(finder->find_edit->text());
        bare << timer.nsecsElapsed() / 1e6;
      }
      f.box << spread(box);
      f.anchor << spread(bare);
      f.lookup << spread(lookup);
      f.lastRows << finder->matches_grid->rowCount();
    }
  }
  return f;
}

double onceMs(const std::function<void()> &f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaly_bench_find FILE\n");
    return 2;
  }
  Dialogs::setAnswerer([](const Dialogs::Request &) { return Dialogs::Ok; });
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("vindero.mdb"));
  QFile::copy(QString::fromLocal8Bit(argv[1]), path);
  // Texts of real students of the file: the middle one's number, name,
  // mobile and identity number.
  QString number, name, mobile, idNumber;
  qint64 students = 0;
  {
    Connection c;
    Schema::openAndCheck(c, path); // a file from before the find box gets its keys here, once
    Statement n(c, QStringLiteral("SELECT count(*) FROM 学员基本信息"));
    n.step();
    students = n.column(0).toLongLong();
    Statement s(c, QStringLiteral("SELECT 编号, 姓名, 手机, 身份证号 FROM 学员基本信息 WHERE rowid=?"));
    s.bind(1, std::max<qint64>(1, students / 2));
    if (!s.step())
      return 1;
    number = s.column(0).toString();
    name = s.column(1).toString();
    mobile = s.column(2).toString();
    idNumber = s.column(3).toString();
  }
  const QList<Typing> typings = {
      {"编号", number},
      {"姓名", name},
      {"拼音首字母", QStringLiteral("zsy")},
      {"手机", mobile},
      {"身份证号", idNumber},
      {"没有的人", QStringLiteral("qqqq")},
  };
  auto server = PgServer::makeDurable();
  const QString conninfo = server->programDatabaseFrom(path);
  Figures file, onServer;
  {
    SqliteAnchor anchor(path);
    file = measure(Location::file(path), typings, anchor);
  }
  {
    PgAnchor anchor(conninfo);
    onServer = measure(Location::onServer(conninfo), typings, anchor);
  }
  std::printf("The find box at %lld students, one keystroke at a time (ms, median and worst of the keys):\n"
              "  box     from the key's event to the list filled and painted\n"
              "  lookup  the program's lookup alone (StudentFind::find)\n"
              "  engine  the engine's own statement for the same students (bare C API, prepared once)\n",
              students);
  for (const auto &[engine, f] : {std::pair{"file", &file}, std::pair{"server", &onServer}}) {
    std::printf("\n%-6s %-10s %-20s %4s %4s   %13s   %13s   %13s\n", engine, "typed", "text", "keys", "rows", "box",
                "lookup", "engine");
    for (int i = 0; i < typings.size(); ++i)
      std::printf("%-6s %-10s %-20s %4d %4d   %6.2f %6.2f   %6.2f %6.2f   %6.2f %6.2f\n", "", typings[i].what,
                  qPrintable(typings[i].text), f->box.value(i).keys, f->lastRows.value(i), f->box.value(i).median,
                  f->box.value(i).worst, f->lookup.value(i).median, f->lookup.value(i).worst, f->anchor.value(i).median,
                  f->anchor.value(i).worst);
  }

  // A file made before the find box: its names' keys made at first opening.
  {
    Connection c;
    c.open(path);
    c.exec(QStringLiteral("DROP TRIGGER 首字母_增; DROP TRIGGER 首字母_改; DROP TABLE 姓名首字母; DROP TABLE 拼音首字母"));
  }
  const double upgrade = onceMs([&] {
    Connection c;
    Schema::openAndCheck(c, path);
  });
  std::printf("\nA file of %lld students made before the find box, opened by this version once: %.0f ms\n", students,
              upgrade);
  return 0;
}
