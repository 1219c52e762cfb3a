// What a user types into the condition builder can neither freeze the
// program nor change the database file.
#include "app/startup.h"
#include "controls/dbgrid.h"
#include "data/datamodule.h"
#include "platform/guard.h"
#include "platform/longwork.h"
#include "students/conditiongroup.h"
#include "students/conditions.h"
#include "students/jiaofeipeixun.h"
#include "testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QByteArray fileHash(const QString &path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// A condition whose "field" is a recursive expression that never ends.
const QString kEndless =
    u"(with recursive c(x) as (select 1 union all select x+1 from c) select max(x) from c)"_qs;

class QueryGuardTest : public ::testing::Test {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数) VALUES('电脑班',30);"
            "INSERT INTO 学员基本信息(姓名,编号,电话,参加班次) VALUES('张三','20261201001','1','电脑班'),"
            "('李四','20261201002','2','电脑班')"_qs);
    program = startProgram(db.path, false);
    ASSERT_TRUE(program);
    w = chaxun_form;
    w->show();
    QApplication::setActiveWindow(w);
  }
  void TearDown() override { LongWork::setAnswerer(nullptr); }
  void condition(const QString &field, const QString &op, const QString &value) {
    ConditionGroup *g = w->GroupBox1;
    g->zhiduan_cb->setEditText(field);
    g->caozuofu_cb->setEditText(op);
    g->zhi_edit->setText(value);
  }
  TempDb db;
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  Tchaxun_form *w = nullptr;
};

TEST_F(QueryGuardTest, EndlessQueryShowsItIsWorkingAndStopsAtCancel) {
  // Typed, such a query never reaches the engine.
  condition(kEndless, u"="_qs, u"1"_qs);
  QTest::mouseClick(w->GroupBox1->BitBtn3, Qt::LeftButton);
  ASSERT_FALSE(dialogs.asked().empty());
  EXPECT_TRUE(dialogs.asked().back().text.contains(u"不允许"_qs)) << dialogs.asked().back().text.toStdString();
  dialogs.clearAsked();
  // A statement that runs long (a big school's data) shows it is working
  // and stops at 取消, as the window runs it.
  QueryDataSet &q = *DM->jiaofeistuinf_query;
  auto runLong = [&] {
    guarded(w, [&] {
      q.close();
      q.clearSql();
      q.addSql(u"select * from 学员基本信息 where 姓名="_qs + kEndless);
      q.execSql();
      q.open();
    });
  };
  int ticks = 0; // the event loop goes on while the query runs
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(100);
  bool shown = false, cancelled = false;
  QTimer::singleShot(1500, [&] {
    auto *box = qApp->findChild<QProgressDialog *>(u"LongWork"_qs);
    if (!box)
      for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == u"LongWork" && t->isVisible())
          box = qobject_cast<QProgressDialog *>(t);
    shown = box && box->isVisible();
    cancelled = true;
    if (box)
      box->cancel(); // 取消
  });
  // The query never ends by itself: the call returns only because 取消
  // stopped it (how fast is measured by tessaly_bench_query).
  runLong();
  EXPECT_TRUE(shown) << "no working window after a second";
  ASSERT_TRUE(cancelled);
  EXPECT_GT(ticks, 1);
  // Stopped as a refused statement is: closed, the grid empty, a message.
  EXPECT_FALSE(DM->jiaofeistuinf_query->active());
  EXPECT_EQ(w->DBGrid1->model()->rowCount(), 0);
  ASSERT_FALSE(dialogs.asked().empty());
  EXPECT_EQ(dialogs.asked().back().text, u"查询已取消。"_qs);
  // The next query runs normally.
  condition(u"姓名"_qs, u"="_qs, u"李四"_qs);
  QTest::mouseClick(w->GroupBox1->BitBtn3, Qt::LeftButton);
  EXPECT_EQ(DM->jiaofeistuinf_query->recordCount(), 1);
}

TEST_F(QueryGuardTest, OneFunctionCallThatWouldBuildAGigabyteFailsAtOnce) {
  // Typed, printf is no function a condition may call; and should such a
  // statement reach the engine, the query connection stops it at once.
  condition(u"length(printf('%.*c', 999999999, 'x'))"_qs, u">"_qs, u"0"_qs);
  QTest::mouseClick(w->GroupBox1->BitBtn3, Qt::LeftButton);
  ASSERT_FALSE(dialogs.asked().empty());
  EXPECT_TRUE(dialogs.asked().back().text.contains(u"函数“printf”"_qs)) << dialogs.asked().back().text.toStdString();
  QueryDataSet &q = *DM->jiaofeistuinf_query;
  auto run = [&](const QString &where) {
    q.close();
    q.clearSql();
    q.addSql(u"select * from 学员基本信息 where "_qs + where);
    q.execSql();
    q.open();
  };
  try {
    run(u"length(printf('%.*c', 999999999, 'x'))>0"_qs);
    ADD_FAILURE() << "a gigabyte was built";
  } catch (const EDatabaseError &e) {
    EXPECT_EQ(e.kind(), ErrorKind::TooBig);
    EXPECT_TRUE(e.sentence().contains(u"值太大"_qs)) << e.what();
  }
  // A value of ordinary size still goes through.
  run(u"printf('%.*c%05d', 3, 'x', 7)='xxx00007'"_qs);
  EXPECT_EQ(q.recordCount(), 2);
}

TEST_F(QueryGuardTest, TheQueryWindowsKeyboardRoundComesBack) {
  QTest::mouseClick(w->GroupBox1->BitBtn3, Qt::LeftButton);
  ASSERT_GT(w->DBGrid1->model()->rowCount(), 0);
  expectOneRound(w, w->GroupBox1->zhiduan_cb); // the result grid does not keep Tab
}

TEST_F(QueryGuardTest, NothingTypedChangesTheFile) {
  // The engine refuses what would write, even through a pragma function.
  DM->jiaofeistuinf_query->close();
  const QByteArray before = fileHash(db.path);
  condition(u"编号"_qs, u"="_qs, u"20261201001"_qs); // an indexed lookup first, which optimize would analyse
  QTest::mouseClick(w->GroupBox1->BitBtn3, Qt::LeftButton);
  condition(u"(select count(*) from pragma_optimize)"_qs, u">"_qs, u"-1"_qs);
  QTest::mouseClick(w->GroupBox1->BitBtn3, Qt::LeftButton);
  EXPECT_FALSE(DM->jiaofeistuinf_query->active());
  EXPECT_TRUE(dialogs.asked().back().text.contains(u"不允许"_qs)) << dialogs.asked().back().text.toStdString();
  EXPECT_EQ(fileHash(db.path), before);

  // A few thousand inputs pieced together from what an attacker would type.
  LongWork::setAnswerer([](const QString &, qint64 ms) { return ms < 5; });
  const QStringList fields = Conditions::captions() + QStringList{
      u"pragma_optimize"_qs, u"(select count(*) from pragma_optimize)"_qs, u"(select 1 from pragma_user_version(7))"_qs,
      u"(select * from pragma_journal_mode('wal'))"_qs, u"(select 1 from pragma_writable_schema(1))"_qs, kEndless,
      u"1);attach 'x.db' as x;--"_qs, u"load_extension('libx')"_qs, u"编号 in (select a.编号 from 学员基本信息 a,学员基本信息 b,学员基本信息 c)"_qs,
      u"(select sqlite_version())"_qs, u"(insert into 支出(经手人) values('x') returning 1)"_qs, u"年龄"_qs, u""_qs};
  const QStringList ops = Conditions::operators() + QStringList{
      u">="_qs, u" like "_qs, u";delete from 支出;select 1 where 1="_qs, u" in (select * from pragma_optimize) or "_qs,
      u"=(vacuum) or "_qs, u" is not "_qs, u"=="_qs, u""_qs};
  const QStringList values{u"张三"_qs, u""_qs, u"'; drop table 支出; --"_qs, u"x' union select * from pragma_optimize --"_qs,
                           u"1' or '1'='1"_qs, u"2026-12-01"_qs, u"1990-13-40"_qs, u"abc"_qs,
                           u"'); update 学员基本信息 set 姓名='x'; --"_qs};
  QRandomGenerator rng(20261212);
  auto pick = [&](const QStringList &l) { return l[int(rng.bounded(quint32(l.size())))]; };
  int runs = 0;
  for (int i = 0; i < 3000; ++i) {
    QueryDataSet &q = *DM->jiaofeistuinf_query;
    try {
      QStringList lines;
      const int n = int(rng.bounded(3u));
      for (int k = 0; k < n; ++k)
        lines << Conditions::line(k == 0, rng.bounded(2u) ? Conditions::Relation::Or : Conditions::Relation::And,
                                  pick(fields), pick(ops), pick(values));
      const QString fallback = Conditions::line(true, Conditions::Relation::And, pick(fields), pick(ops), pick(values));
      q.close();
      q.clearSql();
      q.addSql(Conditions::statement(u"select *"_qs, lines, fallback));
      q.execSql();
      q.open();
      q.last();
      ++runs;
    } catch (const EUserError &) { // refused: by the builder (a date that is none) or by the engine
    }
  }
  EXPECT_GT(runs, 100); // the inputs are not all refused before they reach the engine
  EXPECT_EQ(fileHash(db.path), before);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 2);
}

} // namespace
