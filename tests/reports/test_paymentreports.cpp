// The payment reports against sums this test keeps itself while it takes
// the payments, on both engines; and a report's workbook read back.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "reports/paymentforms.h"
#include "reports/reportdata.h"
#include "testsupport.h"
#include "workbook.h"

#include <QApplication>
#include <QDateEdit>
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

using Money::Fen;

struct Taken {
  QDate day;
  QString student, item, method, person;
  Fen amount;
  bool voided = false;
};

const QDate kDay(2026, 12, 13);

class PaymentReportsTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,1000,200),('会计班',20,800,99.9)"_qs);
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,电话,参加班次,是否自备资料) VALUES"
            "('甲','001','1','电脑班',false),('乙','002','2','电脑班',true),('丙','003','3','会计班',false),"
            "('丁','004','4','会计班',false),('戊','005','5','没有的班',false)"_qs);
    db.open(c);
    // Two days of a front desk: instalments, a refund, a mistake voided.
    take(kDay, u"001"_qs, u"培训费"_qs, u"现金"_qs, u"小王"_qs, 60000);
    take(kDay, u"001"_qs, u"资料费"_qs, u"微信"_qs, u"小李"_qs, 20000);
    take(kDay, u"002"_qs, u"培训费"_qs, u"现金"_qs, u"小李"_qs, 100000);
    take(kDay, u"003"_qs, u"培训费"_qs, u"支付宝"_qs, u"小王"_qs, 80000);
    take(kDay, u"003"_qs, u"培训费"_qs, u"现金"_qs, u"小王"_qs, 30000, true, u"退学一部分"_qs);
    take(kDay, u"004"_qs, u"其他"_qs, u"现金"_qs, u"小王"_qs, 1234);
    take(kDay, u"005"_qs, u"培训费"_qs, u"银行卡"_qs, u"小王"_qs, 5000);
    take(kDay.addDays(1), u"004"_qs, u"培训费"_qs, u"转账"_qs, u"小李"_qs, 33333);
    take(kDay.addDays(1), u"001"_qs, u"培训费"_qs, u"现金"_qs, u"小王"_qs, 10);
    Payments::voidPayment(c, ledger.back().receipt, u"输错了"_qs, {});
    taken.back().voided = true;
  }
  void take(const QDate &day, const QString &student, const QString &item, const QString &method, const QString &person,
            Fen amount, bool refund = false, const QString &note = {}) {
    FixedClock clock(QDateTime(day, QTime(9, 0)));
    ledger << Payments::record(c, {student, item, method, person, note, amount, refund});
    taken << Taken{day, student, item, method, person, refund ? -amount : amount};
  }
  // What the test itself adds up, from what it took.
  Fen sum(const std::function<bool(const Taken &)> &which) const {
    Fen s = 0;
    for (const Taken &t : taken)
      if (!t.voided && which(t))
        s += t.amount;
    return s;
  }
  TempDb db{GetParam()};
  Connection c;
  QList<Payments::Payment> ledger;
  QList<Taken> taken;
};

TEST_P(PaymentReportsTest, DailyReportSumsByMethodPersonAndItem) {
  for (const auto &[from, to] : {std::pair{kDay, kDay}, std::pair{kDay.addDays(1), kDay.addDays(1)},
                                 std::pair{kDay, kDay.addDays(1)}, std::pair{kDay.addDays(2), kDay.addDays(9)}}) {
    SCOPED_TRACE(from.toString(u"yyyy-MM-dd").toStdString() + " to " + to.toString(u"yyyy-MM-dd").toStdString());
    const auto inRange = [from, to](const Taken &t) { return t.day >= from && t.day <= to; };
    const DailyReport::Result r = DailyReport::compute(c, from, to);
    EXPECT_EQ(r.total, sum(inRange));
    EXPECT_EQ(r.refunded, sum([&](const Taken &t) { return inRange(t) && t.amount < 0; }));
    EXPECT_EQ(r.cash(), sum([&](const Taken &t) { return inRange(t) && t.method == u"现金"; }));
    EXPECT_EQ(r.lines.size(), std::count_if(taken.begin(), taken.end(), inRange));
    for (const auto &[sums, field] : {std::pair{&r.byMethod, &Taken::method}, std::pair{&r.byPerson, &Taken::person},
                                      std::pair{&r.byItem, &Taken::item}}) {
      Fen all = 0;
      for (const DailyReport::Sum &s : *sums) {
        EXPECT_EQ(s.amount, sum([&](const Taken &t) { return inRange(t) && t.*field == s.key; })) << s.key.toStdString();
        all += s.amount;
      }
      EXPECT_EQ(all, r.total);
    }
    // The printed table says the same as the sums.
    const TableReport t = DailyReport::summary(r).table();
    EXPECT_EQ(t.totals.last(), Money::figure(r.total));
  }
  // Methods in the order offered; the void is listed, marked, not counted.
  const DailyReport::Result day = DailyReport::compute(c, kDay.addDays(1), kDay.addDays(1));
  EXPECT_EQ(day.voided, 1);
  EXPECT_EQ(day.byMethod.size(), 1);
  const Listing detail = DailyReport::detail(day);
  EXPECT_TRUE(detail.rows.last().last().toString().startsWith(u"作废"_qs));
}

TEST_P(PaymentReportsTest, ArrearsAndClassStatisticsAgreeWithTheFees) {
  // Due by fee: 甲 1000+200, 乙 1000 (own materials), 丙 and 丁 800+99.90;
  // 戊's class is not planned. Owed: each fee less what was paid on it.
  const QMap<QString, std::pair<Fen, Fen>> due{{u"001"_qs, {100000, 20000}},
                                               {u"002"_qs, {100000, 0}},
                                               {u"003"_qs, {80000, 9990}},
                                               {u"004"_qs, {80000, 9990}}};
  QMap<QString, Fen> owed;
  for (auto it = due.cbegin(); it != due.cend(); ++it) {
    const auto paidOn = [&](const char16_t *item) {
      return sum([&](const Taken &t) { return t.student == it.key() && t.item == QString::fromUtf16(item); });
    };
    const Fen o = std::max<Fen>(it.value().first - paidOn(u"培训费"), 0) +
                  std::max<Fen>(it.value().second - paidOn(u"资料费"), 0);
    if (o > 0)
      owed[it.key()] = o;
  }
  // The list's telephone is the mobile where there is one.
  db.exec(u"UPDATE 学员基本信息 SET 手机='13900000003' WHERE 编号='003'"_qs);
  const QMap<QString, std::pair<QString, QString>> who{
      {u"001"_qs, {u"甲"_qs, u"1"_qs}}, {u"003"_qs, {u"丙"_qs, u"13900000003"_qs}}, {u"004"_qs, {u"丁"_qs, u"4"_qs}}};
  const Arrears::Result all = Arrears::compute(c);
  QMap<QString, Fen> listed;
  for (const Arrears::Standing &s : all.rows) {
    listed[s.student] = s.owed();
    EXPECT_EQ(s.due(), due[s.student].first + due[s.student].second);
    EXPECT_EQ(std::make_pair(s.name, s.phone), who.value(s.student)) << qPrintable(s.student);
  }
  EXPECT_EQ(listed, owed);
  Fen total = 0;
  for (Fen o : owed)
    total += o;
  EXPECT_EQ(all.owed, total);
  // By class in plan order: 电脑班 (甲) before 会计班 (丙, 丁).
  ASSERT_EQ(all.rows.size(), 3);
  EXPECT_EQ(all.rows[0].student, u"001"_qs);
  EXPECT_EQ(all.rows[1].student, u"003"_qs);
  const Arrears::Result one = Arrears::compute(c, u"会计班"_qs);
  EXPECT_EQ(one.rows.size(), 2);
  EXPECT_EQ(one.owed, owed[u"003"_qs] + owed[u"004"_qs]);
  // The listing's subtotals and total are what it lists.
  const Listing l = Arrears::listing(all);
  EXPECT_EQ(l.totals.last().toLongLong(), total);

  // 班次统计: 实收 is what the class's students paid, 欠费 what they owe.
  const ClassStats::Result stats = ClassStats::compute(c);
  ASSERT_EQ(stats.rows.size(), 2);
  const auto inClass = [](std::initializer_list<const char *> who) {
    return [who](const Taken &t) {
      return std::any_of(who.begin(), who.end(), [&](const char *s) { return t.student == QLatin1String(s); });
    };
  };
  EXPECT_DOUBLE_EQ(stats.rows[0].received, Money::yuan(sum(inClass({"001", "002"}))));
  EXPECT_DOUBLE_EQ(stats.rows[0].owing, Money::yuan(owed.value(u"001"_qs) + owed.value(u"002"_qs)));
  EXPECT_DOUBLE_EQ(stats.rows[1].received, Money::yuan(sum(inClass({"003", "004"}))));
  EXPECT_DOUBLE_EQ(stats.rows[1].owing, Money::yuan(owed[u"003"_qs] + owed[u"004"_qs]));
  EXPECT_EQ(ClassStats::report(stats).totals[9], moneyText(Money::yuan(total))); // 欠费
}

// What is owed on each fee is that fee less what was paid on it (refunds
// off, voids out): money paid as 其他 is received and never lowers it, and a
// fee paid over never makes up for the other. The 缴费 page's account,
// 欠费名单 (on a server chosen by the server) and 班次统计 say the same.
class OwedByFeeTest : public ::testing::TestWithParam<Engine> {
protected:
  TempDb db{GetParam()};
  Connection c;
};

TEST_P(OwedByFeeTest, EachFeeLessWhatWasPaidOnIt) {
  struct Paid {
    const char16_t *item;
    Fen amount;
    bool refund = false;
  };
  struct Case {
    const char *what;
    bool ownMaterials;
    std::vector<Paid> paid;
    Fen owed, over, received;
  };
  // Every class asks 1000 tuition and 200 materials.
  const Case cases[] = {
      {"其他 alone", false, {{u"其他", 50000}}, 120000, 0, 50000},
      {"tuition over, materials unpaid", false, {{u"培训费", 120000}}, 20000, 20000, 120000},
      {"materials over, tuition short", false, {{u"培训费", 50000}, {u"资料费", 70000}}, 50000, 50000, 120000},
      {"both paid, and 其他 beside", false, {{u"培训费", 100000}, {u"资料费", 20000}, {u"其他", 10000}}, 0, 0, 130000},
      {"own materials, materials paid by mistake", true, {{u"培训费", 100000}, {u"资料费", 5000}}, 0, 5000, 105000},
      {"own materials, tuition short", true, {{u"培训费", 60000}}, 40000, 0, 60000},
      {"a refund, and 其他 as much", false, {{u"培训费", 100000}, {u"培训费", 30000, true}, {u"其他", 30000}}, 50000, 0,
       100000},
  };
  int n = 0;
  for (const Case &k : cases) {
    ++n;
    db.exec(QStringLiteral("INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('班%1',30,1000,200)").arg(n));
    db.exec(QStringLiteral("INSERT INTO 学员基本信息(姓名,编号,参加班次,是否自备资料) VALUES('某','%1','班%1',%2)")
                .arg(n)
                .arg(k.ownMaterials ? u"true"_qs : u"false"_qs));
  }
  db.open(c);
  n = 0;
  for (const Case &k : cases) {
    const QString student = QString::number(++n);
    for (const Paid &p : k.paid)
      Payments::record(c, {student, QString::fromUtf16(p.item), u"现金"_qs, {}, u"退学"_qs, p.amount, p.refund});
  }
  const ClassStats::Result stats = ClassStats::compute(c);
  ASSERT_EQ(stats.rows.size(), std::size(cases));
  Fen total = 0;
  n = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const QString student = QString::number(++n), className = QStringLiteral("班%1").arg(n);
    const Payments::Account a = Payments::account(c, student);
    EXPECT_EQ(a.owed(), k.owed);
    EXPECT_EQ(a.over(), k.over);
    EXPECT_EQ(a.paidTotal(), k.received);
    const Arrears::Result listed = Arrears::compute(c, className);
    ASSERT_EQ(listed.rows.size(), k.owed > 0 ? 1 : 0);
    if (k.owed > 0) {
      EXPECT_EQ(listed.rows[0].owed(), k.owed);
    }
    EXPECT_EQ(listed.owed, k.owed);
    EXPECT_EQ(stats.rows[n - 1].name, className);
    EXPECT_DOUBLE_EQ(stats.rows[n - 1].owing, Money::yuan(k.owed));
    EXPECT_DOUBLE_EQ(stats.rows[n - 1].received, Money::yuan(k.received));
    total += k.owed;
  }
  EXPECT_EQ(Arrears::compute(c).owed, total);
  EXPECT_DOUBLE_EQ(stats.totals.owing, Money::yuan(total));
}

INSTANTIATE_TEST_SUITE_P(Engines, OwedByFeeTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

INSTANTIATE_TEST_SUITE_P(Engines, PaymentReportsTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

// The windows show what they export: the 欠费名单 of one class, read back by
// openpyxl, cell for cell against the grid.
TEST(PaymentReportWindows, ArrearsWorkbookHoldsWhatTheGridShows) {
  TempDb db;
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,1000,200),('会计班',20,800,99.9);"
          "INSERT INTO 学员基本信息(姓名,编号,电话,参加班次) VALUES('甲','0012345','0139','电脑班'),('丙','003','3','会计班')"_qs);
  DialogScript dialogs;
  WindowSeams seams;
  auto program = startProgram(db.path, false);
  ASSERT_TRUE(program);
  program->form1->makeAllWindows(); // driven here without their commands
  Payments::record(DM->ADOConnection1, {u"0012345"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, 33333, false});
  auto *w = qianfeimingdan_form;
  ASSERT_TRUE(w);
  w->show();
  QApplication::processEvents();
  EXPECT_EQ(w->class_box->count(), 3); // 全校 and the two classes
  w->class_box->setCurrentText(u"电脑班"_qs);
  ASSERT_EQ(w->result().rows.size(), 1);
  EXPECT_EQ(w->result().rows[0].owed(), 120000 - 33333);
  const QString xlsx = db.dir.filePath(u"欠费.xlsx"_qs);
  seams.answers << xlsx;
  w->xlsx_button->click();
  const QJsonObject book = readBack(xlsx);
  // Title row, then the student, the class's subtotal and the total.
  EXPECT_EQ(cell(book, 0, 1, 1)[u"v"_qs].toString(), u"0012345"_qs); // a number kept as the text it is
  EXPECT_EQ(cell(book, 0, 1, 6)[u"t"_qs].toString(), u"number"_qs);
  EXPECT_DOUBLE_EQ(cell(book, 0, 1, 6)[u"v"_qs].toDouble(), 866.67);
  for (int row = 0; row < w->arrears_grid->rowCount(); ++row)
    for (int col : {4, 5, 6}) {
      const QString shown = w->arrears_grid->item(row, col) ? w->arrears_grid->item(row, col)->text() : QString();
      const QJsonObject c = cell(book, 0, row + 1, col);
      if (shown.isEmpty())
        EXPECT_EQ(c[u"t"_qs].toString(), u"empty"_qs);
      else
        EXPECT_EQ(Money::figure(qRound64(c[u"v"_qs].toDouble() * 100)), shown) << row << "," << col;
    }
  w->hide();
}

// Each Alt key of a window presses one thing (two with the same letter only
// move the focus between them).
void expectOwnAltKeys(QWidget *window) {
  QMap<QString, QStringList> byKey;
  for (QWidget *w : window->findChildren<QWidget *>()) {
    QString text;
    if (auto *b = qobject_cast<QAbstractButton *>(w))
      text = b->text();
    else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy())
      text = l->text();
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty())
      byKey[key.toString()] << text;
  }
  for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
    EXPECT_EQ(it.value().size(), 1) << window->objectName().toStdString() << " " << it.key().toStdString() << ": "
                                    << it.value().join(u", "_qs).toStdString();
}

TEST(ReportWindows, TabGoesRoundEachOnceAndLeavesTheDateFields) {
  TempDb db;
  DialogScript dialogs;
  auto program = startProgram(db.path, false);
  ASSERT_TRUE(program);
  program->form1->makeAllWindows(); // driven here without their commands
  shoukuanribao_form->show();
  QApplication::setActiveWindow(shoukuanribao_form);
  expectOneRound(shoukuanribao_form, shoukuanribao_form->from_edit,
                 {shoukuanribao_form->from_edit, shoukuanribao_form->to_edit, shoukuanribao_form->today_button});
  // 支出明细 has the same date fields (Tab used to stay in them).
  zhichumingxi_form->show();
  QApplication::setActiveWindow(zhichumingxi_form);
  expectOneRound(zhichumingxi_form, zhichumingxi_form->from_edit,
                 {zhichumingxi_form->from_edit, zhichumingxi_form->to_edit, zhichumingxi_form->thismonth_button});
  qianfeimingdan_form->show();
  QApplication::setActiveWindow(qianfeimingdan_form);
  expectOneRound(qianfeimingdan_form, qianfeimingdan_form->class_box,
                 {qianfeimingdan_form->class_box, qianfeimingdan_form->arrears_grid});
  for (QWidget *w : std::initializer_list<QWidget *>{zhichumingxi_form, shoukuanribao_form, qianfeimingdan_form,
                                                     bancitongji_form})
    expectOwnAltKeys(w);
}

} // namespace
