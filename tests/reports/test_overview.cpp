// 经营概况 on the real window: the charts' series read back from the chart
// objects and set against sums computed here from the rows the test wrote,
// for a year with data, a year without any, and a year whose data change
// while the window is open; printed, saved and exported.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/payments.h"
#include "reports/exportmenu.h"
#include "reports/overviewform.h"
#include "testsupport.h"
#include "pdftext.h"
#include "data/schoolinfo.h"
#include "data/datamodule.h"
#include "teaching/lessons.h"

#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QFile>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLineSeries>
#include <QPieSeries>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QApplication>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <map>

namespace {

using Teaching::Mark;

struct Student {
  const char *number;
  const char *className;
  int ownMaterials; // as stored: -1 and 1 are true
};
struct Plan {
  const char *name, *from, *to; // 开始时间, 结束日期 ("" when never entered)
  const char *made;              // 结束时间: the day the plan was made
  int places;
  double tuition, materials;
};
struct Expense {
  const char *item;
  double amount;
  const char *day;
};

const Plan kPlans[] = {{"电脑班", "2026-12-01", "2027-01-31", "2026-11-20", 2, 800, 50},
                       {"会计班", "2026-11-01", "2026-12-31", "2026-10-15", 30, 500, 0},
                       {"旧班", "2025-01-01", "2025-02-01", "2024-12-01", 10, 300, 20}};
struct Payment {
  const char *student, *item;
  qint64 fen; // negative: a refund
  const char *day;
  bool voided;
};
// Money received: instalments, a refund, a void, 其他, and last year's.
const Payment kPayments[] = {{"20261201001", "培训费", 80000, "2026-12-01", false},
                             {"20261202001", "培训费", 80000, "2026-12-02", false},
                             {"20261202001", "培训费", -20000, "2026-12-05", false},
                             {"20261105001", "其他", 1234, "2026-11-05", false},
                             {"20261105001", "培训费", 50000, "2026-11-06", true},
                             {"20251203001", "培训费", 30000, "2025-12-03", false}};
const Student kStudents[] = {{"20261201001", "电脑班", 0},  {"20261202001", "电脑班", -1}, {"20261212001", "电脑班", 0},
                             {"20261105001", "会计班", 0},  {"20261130001", "会计班", 1},  {"20251203001", "旧班", 0},
                             {"20250115001", "旧班", 0}};
const Expense kExpenses[] = {{"房租", 3000, "2026-12-01"}, {"粉笔", 35.5, "2026-12-15"}, {"房租", 3000, "2026-11-30"},
                             {"房租", 100, "2025-05-01"}};

class OverviewTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    for (const Plan &p : kPlans)
      plan(p);
    for (const Student &s : kStudents)
      enrol(s);
    for (const Expense &e : kExpenses)
      spend(e);
    {
      Connection c;
      db.open(c);
      for (const Payment &p : kPayments) {
        clock.set(QDateTime(QDate::fromString(QString::fromUtf8(p.day), u"yyyy-MM-dd"), QTime(9, 0)));
        const Payments::Payment taken = Payments::record(
            c, {QString::fromUtf8(p.student), QString::fromUtf8(p.item), u"现金"_qs, {}, u"退学"_qs, std::abs(p.fen), p.fen < 0});
        if (p.voided)
          Payments::voidPayment(c, taken.receipt, u"输错了"_qs, {});
      }
      clock.set(kToday);
    }
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    program->form1->show();
    Dialogs::setModalRunner([](QDialog *d) {
      d->show();
      return 0;
    });
    program->form1->findChild<QAction *>(u"N15"_qs)->trigger();
    Dialogs::setModalRunner(nullptr);
    w = jingyinggaikuang_form;
    ASSERT_TRUE(w && w->isVisible());
  }
  void plan(const Plan &p) {
    const QString end = *p.to ? QStringLiteral("'%1'").arg(QString::fromUtf8(p.to)) : u"NULL"_qs;
    db.exec(QStringLiteral("INSERT INTO 开班计划(班次名称,开始时间,结束日期,结束时间,总人数,培训费,资料费) "
                           "VALUES('%1','%2',%3,'%4',%5,%6,%7)")
                .arg(QString::fromUtf8(p.name), QString::fromUtf8(p.from), end, QString::fromUtf8(p.made))
                .arg(p.places)
                .arg(p.tuition)
                .arg(p.materials));
  }
  void enrol(const Student &s) {
    const QString own = s.ownMaterials == 0 ? u"0"_qs : u"1"_qs;
    db.exec(QStringLiteral("INSERT INTO 学员基本信息(编号,姓名,参加班次,是否自备资料) VALUES('%1','某','%2',%3)")
                .arg(QString::fromUtf8(s.number), QString::fromUtf8(s.className),
                     db.engine == Engine::SQLite ? QString::number(s.ownMaterials) : (s.ownMaterials ? u"true"_qs : u"false"_qs)));
    students.push_back(s);
    (void)own;
  }
  void spend(const Expense &e) {
    db.exec(QStringLiteral("INSERT INTO 支出(支出项目,金额,日期) VALUES('%1',%2,'%3')")
                .arg(QString::fromUtf8(e.item))
                .arg(e.amount)
                .arg(QString::fromUtf8(e.day)));
    expenses.push_back(e);
  }
  // The figures of `year` as computed here, from what the test wrote.
  struct Expected {
    std::array<double, 12> enrolled{}, before{}, due{}, received{}, spent{};
    std::map<QString, double> items;
  };
  Expected expected(int year) const {
    Expected x;
    for (const Student &s : students) {
      const QString n = QString::fromUtf8(s.number);
      const int y = n.left(4).toInt(), m = n.mid(4, 2).toInt() - 1;
      const Plan *p = nullptr;
      for (const Plan &q : kPlans)
        if (QString::fromUtf8(q.name) == QString::fromUtf8(s.className))
          p = &q;
      if (y == year) {
        x.enrolled[size_t(m)] += 1;
        x.due[size_t(m)] += p->tuition + (s.ownMaterials ? 0 : p->materials);
      } else if (y == year - 1) {
        x.before[size_t(m)] += 1;
      }
    }
    for (const Payment &p : kPayments) {
      const QDate d = QDate::fromString(QString::fromUtf8(p.day), u"yyyy-MM-dd");
      if (d.year() == year && !p.voided)
        x.received[size_t(d.month() - 1)] += Money::yuan(p.fen);
    }
    for (const Expense &e : expenses) {
      const QDate d = QDate::fromString(QString::fromUtf8(e.day), u"yyyy-MM-dd");
      if (d.year() == year) {
        x.spent[size_t(d.month() - 1)] += e.amount;
        x.items[QString::fromUtf8(e.item)] += e.amount;
      }
    }
    return x;
  }
  template <class S> S *series(int page) const {
    for (QAbstractSeries *s : w->chart(page)->series())
      if (auto *t = qobject_cast<S *>(s))
        return t;
    return nullptr;
  }
  static std::array<double, 12> values(QBarSet *set) {
    std::array<double, 12> v{};
    for (int i = 0; i < 12 && i < set->count(); ++i)
      v[size_t(i)] = set->at(i);
    return v;
  }
  void expectCharts(int year) {
    SCOPED_TRACE(year);
    const Expected x = expected(year);
    auto *bars = series<QBarSeries>(0);
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->count(), 2);
    EXPECT_EQ(values(bars->barSets()[0]), x.before);
    EXPECT_EQ(values(bars->barSets()[1]), x.enrolled);
    // The lines by name; drawn in 万元 once a sum reaches 100,000, as the
    // axis says.
    QMap<QString, QLineSeries *> lines;
    for (QAbstractSeries *s : w->chart(1)->series())
      lines[s->name()] = qobject_cast<QLineSeries *>(s);
    double unit = 0;
    for (QAbstractAxis *a : w->chart(1)->axes(Qt::Vertical))
      unit = a->titleText() == u"万元" ? 10000 : a->titleText() == u"元" ? 1 : 0;
    ASSERT_NE(unit, 0);
    // 应收 kept beside 实收 (voids left out, refunds taken off); the balance
    // is what was received less what was spent.
    ASSERT_EQ(lines.size(), 4);
    for (int m = 0; m < 12; ++m) {
      EXPECT_DOUBLE_EQ(lines[u"应收学费"_qs]->at(m).y() * unit, x.due[size_t(m)]) << m;
      EXPECT_DOUBLE_EQ(lines[u"实收"_qs]->at(m).y() * unit, x.received[size_t(m)]) << m;
      EXPECT_DOUBLE_EQ(lines[u"支出"_qs]->at(m).y() * unit, x.spent[size_t(m)]) << m;
      EXPECT_DOUBLE_EQ(lines[u"结余"_qs]->at(m).y() * unit, x.received[size_t(m)] - x.spent[size_t(m)]) << m;
    }
    auto *pie = series<QPieSeries>(3);
    ASSERT_TRUE(pie);
    std::map<QString, double> slices;
    for (QPieSlice *s : pie->slices())
      slices[s->label().section(u' ', 0, 0)] = s->value();
    EXPECT_EQ(slices, x.items);
    // The table beside each chart holds the same figures, and the year's.
    EXPECT_EQ(w->tables[0]->rowCount(), 13);
    int enrolled = 0;
    double balance = 0;
    for (int m = 0; m < 12; ++m) {
      EXPECT_EQ(w->tables[0]->item(m, 2)->text().toDouble(), x.enrolled[size_t(m)]);
      EXPECT_EQ(w->tables[1]->item(m, 4)->data(Qt::UserRole).toDouble(), x.received[size_t(m)] - x.spent[size_t(m)]);
      enrolled += x.enrolled[size_t(m)];
      balance += x.received[size_t(m)] - x.spent[size_t(m)];
    }
    EXPECT_EQ(w->tables[0]->item(12, 0)->text(), u"全年"_qs);
    EXPECT_EQ(w->tables[0]->item(12, 2)->data(Qt::UserRole).toInt(), enrolled);
    EXPECT_DOUBLE_EQ(w->tables[1]->item(12, 4)->data(Qt::UserRole).toDouble(), balance);
  }
  static inline const QDateTime kToday{QDate(2026, 12, 13), QTime(9, 0)};
  TempDb db{GetParam()};
  FixedClock clock{kToday};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  Tjingyinggaikuang_form *w = nullptr;
  std::vector<Student> students;
  std::vector<Expense> expenses;
};

TEST_P(OverviewTest, TheChartsShowTheSumsOfTheYear) {
  EXPECT_EQ(w->year_edit->value(), 2026); // this year first
  expectCharts(2026);
  // The running classes on the day, students against places; 电脑班 is over-full.
  auto *fill = series<QHorizontalBarSeries>(2);
  ASSERT_TRUE(fill);
  QBarSet *places = fill->barSets()[0], *enrolled = fill->barSets()[1];
  ASSERT_EQ(enrolled->count(), 2);
  EXPECT_EQ(places->at(0), 2);
  EXPECT_EQ(enrolled->at(0), 3);
  EXPECT_EQ(places->at(1), 30);
  EXPECT_EQ(enrolled->at(1), 2);
  EXPECT_TRUE(enrolled->isBarSelected(0)); // shown in the student window's red
  EXPECT_FALSE(enrolled->isBarSelected(1));
  EXPECT_EQ(w->tables[2]->item(0, 3)->text(), u"超员"_qs);

  // Last year: its own figures (and 2024 as the year before).
  w->year_edit->setValue(2025);
  expectCharts(2025);
  // A year without any data: every figure zero, no slice, the tables still there.
  w->year_edit->setValue(2030);
  expectCharts(2030);
  EXPECT_TRUE(series<QPieSeries>(3)->slices().isEmpty());
  EXPECT_EQ(series<QHorizontalBarSeries>(2)->barSets()[1]->count(), 0);

  // The data change while the window is open: shown again, the new sums.
  w->year_edit->setValue(2026);
  enrol({"20260301001", "会计班", 0});
  spend({"电费", 120.25, "2026-03-31"});
  w->refresh();
  expectCharts(2026);
}

TEST_P(OverviewTest, TheKeyboardReachesEverythingAndTheRoundComesBack) {
  QApplication::setActiveWindow(w);
  expectOneRound(w, w->year_edit, {w->year_edit, w->day_edit});
  // The pages from anywhere: Alt+2 and Ctrl+PgDn, and a year typed is read
  // when it is complete.
  w->year_edit->setFocus();
  QTest::keyClick(w, Qt::Key_2, Qt::AltModifier);
  EXPECT_EQ(w->PageControl1->currentIndex(), 1);
  QTest::keyClick(w->year_edit, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(w->PageControl1->currentIndex(), 2);
  w->year_edit->selectAll();
  QTest::keyClicks(w->year_edit, u"2025"_qs);
  EXPECT_EQ(w->year().year, 2026); // not yet
  QTest::keyClick(w->year_edit, Qt::Key_Return);
  EXPECT_EQ(w->year().year, 2025);
  expectCharts(2025);
}

TEST_P(OverviewTest, PrintedSavedAndExported) {
  WindowSeams seams;
  SchoolInfo school;
  school.name = u"光明职业培训学校"_qs;
  school.write(DM->ADOConnection1);
  // A4 landscape pages, one a chart, each headed once by its title and the
  // school's name.
  seams.answers << db.dir.filePath(u"概况.pdf"_qs);
  w->pdfClick();
  QFile pdf(db.dir.filePath(u"概况.pdf"_qs));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF-"));
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 4);
  for (int page = 1; page <= 4; ++page) {
    const QString text = PdfText::text(db.dir.filePath(u"概况.pdf"_qs), page, page);
    EXPECT_EQ(text.count(u"光明职业培训学校"_qs), 1) << page;
    EXPECT_EQ(text.count(w->chart(page - 1)->title()), 1) << page << text.toStdString();
  }
  // The chart shown, as a picture.
  w->PageControl1->setCurrentIndex(1);
  seams.answers << db.dir.filePath(u"收支.png"_qs);
  w->pngClick();
  QImage png(db.dir.filePath(u"收支.png"_qs));
  EXPECT_FALSE(png.isNull());
  EXPECT_GT(png.width(), 100);
  // Its table, as every list goes out.
  seams.answers << db.dir.filePath(u"收支.csv"_qs);
  w->exportClick(false);
  QFile csv(db.dir.filePath(u"收支.csv"_qs));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(csv.readAll());
  EXPECT_TRUE(text.contains(u"12月,2500.00,1400.00,3035.50,-1635.50"_qs)) << text.toStdString();
}

// The running classes are those whose 开始时间 and 结束日期 hold the day (结束时间
// is only the day a plan was made); a plan whose 结束日期 was never entered has
// not ended and is marked so. The day is shown, and chosen in the year shown.
TEST_P(OverviewTest, RunningClassesAreThoseBetweenTheirStartAndEndOnTheDayChosen) {
  const Plan more[] = {{"夜班", "2026-11-01", "2026-12-10", "2026-12-20", 5, 100, 0}, // made after it ended
                       {"周末班", "2026-12-13", "", "2026-12-13", 5, 100, 0},          // no end entered
                       {"明天班", "2026-12-14", "2026-12-31", "2026-12-01", 5, 100, 0}, // starts tomorrow
                       {"一日班", "2026-12-13", "2026-12-13", "2026-12-01", 5, 100, 0}}; // just today
  for (const Plan &p : more)
    plan(p);
  w->refresh();
  struct Case {
    QDate day;
    QStringList running;
  };
  const Case cases[] = {
      {QDate(2026, 12, 13), {u"电脑班"_qs, u"会计班"_qs, u"周末班"_qs, u"一日班"_qs}},
      {QDate(2026, 12, 5), {u"电脑班"_qs, u"会计班"_qs, u"夜班"_qs}},
      {QDate(2026, 12, 31), {u"电脑班"_qs, u"会计班"_qs, u"周末班"_qs, u"明天班"_qs}},
      {QDate(2026, 1, 1), {}},
  };
  EXPECT_EQ(w->day_edit->date(), QDate(2026, 12, 13)); // today, in the current year
  for (const Case &k : cases) {
    SCOPED_TRACE(k.day.toString(u"yyyy-MM-dd").toStdString());
    w->day_edit->setDate(k.day);
    EXPECT_EQ(w->year().day, k.day);
    QStringList shown;
    for (int r = 0; r + 1 < w->tables[2]->rowCount(); ++r) // the last row: 合计
      shown << w->tables[2]->item(r, 0)->text();
    EXPECT_EQ(shown, k.running);
    EXPECT_EQ(series<QHorizontalBarSeries>(2)->barSets()[1]->count(), k.running.size());
    EXPECT_TRUE(w->chart(2)->title().contains(k.day.toString(u"yyyy-MM-dd"))) << w->chart(2)->title().toStdString();
    const int weekend = int(shown.indexOf(u"周末班"_qs));
    if (weekend >= 0) {
      EXPECT_EQ(w->tables[2]->item(weekend, 3)->text(), u"未填结束日期"_qs);
    }
  }
  // Another year is looked at on its last day, and the day stays in it.
  w->year_edit->setValue(2025);
  EXPECT_EQ(w->day_edit->date(), QDate(2025, 12, 31));
  EXPECT_EQ(w->year().day, QDate(2025, 12, 31));
  w->day_edit->setDate(QDate(2026, 3, 1));
  EXPECT_EQ(w->day_edit->date().year(), 2025);
  w->day_edit->setDate(QDate(2025, 1, 20));
  EXPECT_EQ(w->tables[2]->rowCount(), 2);
  EXPECT_EQ(w->tables[2]->item(0, 0)->text(), u"旧班"_qs);
  EXPECT_EQ(w->tables[2]->item(1, 0)->text(), u"合计"_qs);
  w->year_edit->setValue(2026);
  EXPECT_EQ(w->day_edit->date(), QDate(2026, 12, 13));
}

// 出勤率 per month beside the enrolments, from the marks of lessons held
// (a cancelled lesson's marks count for nothing), set against SQL written
// here for the year and for the year before; and in the printout.
TEST_P(OverviewTest, AttendanceRatePerMonthStandsBesideTheEnrolments) {
  db.exec(u"INSERT INTO 教师(姓名) VALUES('王老师'),('李老师');INSERT INTO 教室(名称,座位数) VALUES('101',40)"_qs);
  {
    Connection c;
    db.open(c);
    Teaching::setSubjects(c, u"电脑班"_qs, {{u"计算机"_qs, 40, u"王老师"_qs, false, 60}});
    Teaching::setSubjects(c, u"会计班"_qs, {{u"会计"_qs, 40, u"李老师"_qs, false, 60}});
    Teaching::setSubjects(c, u"旧班"_qs, {{u"旧课"_qs, 40, u"李老师"_qs, false, 60}});
    struct Held {
      const char *klass, *day;
      QList<std::pair<const char *, Mark>> marks;
      bool cancelled = false;
    };
    const Held held[] = {
        {"会计班", "2026-11-30", {{"20261105001", Mark::Present}, {"20261130001", Mark::Absent}}},
        {"会计班", "2026-12-02", {{"20261105001", Mark::Leave}, {"20261130001", Mark::Present}}},
        {"电脑班", "2026-12-13", {{"20261201001", Mark::Present}, {"20261202001", Mark::Absent}, {"20261212001", Mark::Late}}},
        {"电脑班", "2026-12-14", {{"20261201001", Mark::Absent}, {"20261202001", Mark::Absent}}, true},
        {"旧班", "2025-01-20", {{"20250115001", Mark::Late}}},
    };
    for (const Held &h : held) {
      Teaching::Lesson l;
      l.className = QString::fromUtf8(h.klass);
      l.day = QDate::fromString(QString::fromUtf8(h.day), u"yyyy-MM-dd");
      l.start = QTime(19, 0);
      l.end = QTime(21, 0);
      const Teaching::Subject subject = Teaching::subjects(c, l.className).first();
      l.subject = subject.name;
      l.teacher = subject.teacher;
      l.room = u"101"_qs;
      QList<Teaching::Lesson> one{l};
      Teaching::addLessons(c, one);
      for (const auto &[number, m] : h.marks)
        Teaching::mark(c, one[0].number, QString::fromUtf8(number), m, {}, Mark::None);
      if (h.cancelled)
        Teaching::cancelLesson(c, one[0].number, u"停电"_qs);
    }
  }
  w->refresh(); // written while the window was open
  // Marks of lessons held from `from` up to `to` (not included): those that came, and all.
  const auto sql = [this](const QDate &from, const QDate &to) {
    const QString of = u"SELECT count(*) FROM 考勤 k JOIN 课程 l ON l.课号=k.课号 WHERE coalesce(l.停课,0)=0 "
                       "AND l.日期 >= '%1' AND l.日期 < '%2'"_qs.arg(from.toString(u"yyyy-MM-dd"), to.toString(u"yyyy-MM-dd"));
    const int came = db.scalar(of + u" AND k.状态 IN ('到','迟到')"_qs).toInt(), all = db.scalar(of).toInt();
    return all ? QString::number(came * 100.0 / all, 'f', 1) + u'%' : QString();
  };
  for (int year : {2026, 2025}) {
    SCOPED_TRACE(year);
    w->year_edit->setValue(year);
    ASSERT_EQ(w->tables[0]->horizontalHeaderItem(3)->text(), u"出勤率"_qs);
    for (int m = 0; m < 12; ++m)
      EXPECT_EQ(w->tables[0]->item(m, 3)->text(), sql(QDate(year, m + 1, 1), QDate(year, m + 1, 1).addMonths(1))) << m;
    EXPECT_EQ(w->tables[0]->item(12, 3)->text(), sql(QDate(year, 1, 1), QDate(year + 1, 1, 1)));
  }
  // Spelled out once: November 1 of 2, December 3 of 5, the year 4 of 7.
  w->year_edit->setValue(2026);
  EXPECT_EQ(w->tables[0]->item(10, 3)->text(), u"50.0%"_qs);
  EXPECT_EQ(w->tables[0]->item(11, 3)->text(), u"60.0%"_qs);
  EXPECT_EQ(w->tables[0]->item(0, 3)->text(), QString());
  EXPECT_EQ(w->tables[0]->item(12, 3)->text(), u"57.1%"_qs);
  // Printed beside the enrolments.
  WindowSeams seams;
  seams.answers << db.dir.filePath(u"概况.pdf"_qs);
  w->pdfClick();
  const QString text = PdfText::text(db.dir.filePath(u"概况.pdf"_qs), 1, 1);
  EXPECT_TRUE(text.contains(u"出勤率"_qs)) << text.toStdString();
  EXPECT_TRUE(text.contains(u"60.0%"_qs)) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, OverviewTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return info.param == Engine::SQLite ? "File" : "Server"; });

} // namespace
