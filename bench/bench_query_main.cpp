// tessaly_bench_query PATH: the student windows on a large database: a query
// matching about 10,000 students (first screen of results, against the
// engine's first screenful of rows of the same statement), a query that never ends stopped
// by 取消, the class tree on the biggest class, and the query window's memory
// on a result of every student.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "controls/dbgrid.h"
#include "controls/dbnavigator.h"
#include "controls/dbtree.h"
#include "platform/dialogs.h"
#include "students/conditiongroup.h"
#include "students/jiaofeipeixun.h"
#include "students/stuinf.h"
#include "memory.h"

#include <QApplication>
#include <sqlite3.h>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {
// The anchor: the engine's own first rows of the same statement, `rows` of
// them (a screenful), through the bare C API on a connection of its own.
double firstRowsMs(const QString &db, const QString &sql, int rows) {
  QElapsedTimer t;
  t.start();
  sqlite3 *h = nullptr;
  sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
  for (int i = 0; i < rows && sqlite3_step(st) == SQLITE_ROW; ++i)
    for (int c = 0; c < sqlite3_column_count(st); ++c)
      sqlite3_column_text(st, c);
  sqlite3_finalize(st);
  sqlite3_close(h);
  return t.nsecsElapsed() / 1e6;
}

// Runs the query window's conditions and waits until its grid has painted the
// first screen of results.
double firstScreenMs(Tchaxun_form &w, const QStringList &lines) {
  ConditionGroup *g = w.GroupBox1;
  g->tiaojian_listbox->clear();
  g->tiaojian_listbox->addItems(lines);
  QElapsedTimer t;
  t.start();
  w.BitBtn3Click();
  w.DBGrid1->repaint();
  QApplication::processEvents();
  return t.nsecsElapsed() / 1e6;
}
} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaly_bench_query PATH\n");
    return 2;
  }
  Dialogs::setAnswerer([](const Dialogs::Request &) { return Dialogs::Ok; });
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("vindero.mdb"));
  QFile::copy(QString::fromLocal8Bit(argv[1]), path);
  auto program = startProgram(path, true);
  if (!program)
    return 1;
  TDM &dm = *program->dm;
  Tchaxun_form &q = *chaxun_form;
  q.show();
  QApplication::processEvents();

  struct Query {
    const char *what;
    QStringList lines;
  };
  const Query queries[] = {
      {"indexed (编号 range)", {QStringLiteral("编号<'20200121'")}},
      {"full scan (two columns)", {QStringLiteral("毕业院校='师范大学'"), QStringLiteral("and 教育程度='大学'")}},
  };
  for (const Query &qu : queries) {
    // Warm the file cache for both sides, then measure each in turn.
    firstScreenMs(q, qu.lines);
    const QString sql = QStringLiteral("select * from 学员基本信息 where ") + qu.lines.join(QStringLiteral(" "));
    // A screenful: the rows the grid shows.
    const int screen = q.DBGrid1->rowAt(q.DBGrid1->viewport()->height() - 1) + 1;
    firstRowsMs(path, sql, screen);
    double ours = 1e9, engine = 1e9;
    for (int i = 0; i < 3; ++i) {
      ours = std::min(ours, firstScreenMs(q, qu.lines));
      engine = std::min(engine, firstRowsMs(path, sql, screen));
    }
    std::printf("query %-26s matches %6d: first screen %7.1f ms, the engine's first %d rows %7.1f ms, ratio %.2f\n",
                qu.what, dm.jiaofeistuinf_query->recordCount(), ours, screen, engine, ours / engine);
  }

  // A query that never ends (a recursive expression typed as a field): when
  // the working window shows, and how long after 取消 the window answers
  // again. The anchor: the same statement stopped by sqlite3_interrupt from
  // another thread, the engine's own fastest stop.
  {
    const QString endless = QStringLiteral(
        "(with recursive c(x) as (select 1 union all select x+1 from c) select max(x) from c)=1");
    double shownAfter = -1, answeredAfterCancel = -1;
    QElapsedTimer clock, sinceCancel;
    QTimer::singleShot(1500, [&] {
      for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == u"LongWork" && t->isVisible())
          if (auto *box = qobject_cast<QProgressDialog *>(t)) {
            sinceCancel.start();
            box->cancel();
          }
    });
    QTimer::singleShot(0, [&] {
      // The working window's first appearance, polled while the query runs.
      auto *poll = new QTimer;
      QObject::connect(poll, &QTimer::timeout, [&, poll] {
        for (QWidget *t : QApplication::topLevelWidgets())
          if (t->objectName() == u"LongWork" && t->isVisible() && shownAfter < 0) {
            shownAfter = clock.nsecsElapsed() / 1e6;
            poll->deleteLater();
          }
      });
      poll->start(5);
    });
    clock.start();
    try {
      firstScreenMs(q, {endless});
    } catch (const EDatabaseError &) { // 查询已取消。
    }
    answeredAfterCancel = sinceCancel.isValid() ? sinceCancel.nsecsElapsed() / 1e6 : -1;
    Connection c;
    c.open(path);
    QElapsedTimer anchor;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      anchor.start();
      sqlite3_interrupt(c.handle());
    });
    try {
      Statement st(c, QStringLiteral("select * from 学员基本信息 where ") + endless);
      st.step();
    } catch (const EDatabaseError &) {
    }
    const double anchorMs = anchor.nsecsElapsed() / 1e6;
    stopper.join();
    std::printf("endless query: working window shown after %.0f ms; window answering %.1f ms after 取消 "
                "(sqlite3_interrupt from another thread: %.1f ms)\n",
                shownAfter, answeredAfterCancel, anchorMs);
  }

  // Memory of the query window on a result of every student, moved to its end.
  const double before = BenchMemory::residentMb();
  firstScreenMs(q, {});
  dm.jiaofeistuinf_query->last();
  q.DBGrid1->scrollToBottom();
  QApplication::processEvents();
  std::printf("query window: result of %d rows, at its last row: resident memory %+.1f MB (%.1f MB in all)\n",
              dm.jiaofeistuinf_query->recordCount(), BenchMemory::residentMb() - before, BenchMemory::residentMb());
  q.hide();

  // The class tree on the biggest class.
  Tstuinf_form &s = *stuinf_form;
  s.show();
  QApplication::processEvents();
  s.fcDBTreeView1->selectNode(5);
  QApplication::processEvents();
  QElapsedTimer t;
  t.start();
  s.fcDBTreeView1->selectNode(0);
  QApplication::processEvents();
  const double open = t.nsecsElapsed() / 1e6;
  const int students = dm.stuinf_table->recordCount();
  t.restart();
  s.dbn2edit->click(DBNavigator::Last);
  QApplication::processEvents();
  const double last = t.nsecsElapsed() / 1e6;
  std::printf("tree: opening a class of %d students %.1f ms, moving to its last student %.1f ms (node: %s)\n", students,
              open, last, qPrintable(s.fcDBTreeView1->currentIndex().data().toString()));
  return 0;
}
