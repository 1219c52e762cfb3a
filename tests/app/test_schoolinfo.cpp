// The school's name, address, telephone and receipt heading: kept in the
// database for every desk, set in 系统设置 → 学校信息, printed on the
// receipts, the student sheet and the reports.
#include "app/mainwindow.h"
#include "app/schoolinfoform.h"
#include "app/startup.h"
#include "data/audit.h"
#include "data/datamodule.h"
#include "data/operators.h"
#include "data/payments.h"
#include "data/schoolinfo.h"
#include "pdftext.h"
#include "printing/receipt.h"
#include "printing/sheet.h"
#include "printing/sheetdata.h"
#include "reports/reportforms.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Operators::Role;

const SchoolInfo kSchool{u"阳光职业培训学校"_qs, u"南京市玄武区中山路8号"_qs, u"025-84001234"_qs,
                         u"阳光职业培训学校（财务专用章）"_qs};

void expectSame(const SchoolInfo &a, const SchoolInfo &b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.phone, b.phone);
  EXPECT_EQ(a.receiptTitle, b.receiptTitle);
}

class SchoolInfoTest : public ::testing::TestWithParam<Engine> {
protected:
  void TearDown() override { Operators::setCurrent(std::nullopt); }
  TempDb db{GetParam()};
  Connection c;
};

// Written by one desk, read by every other; each change recorded; a text
// too long or a role that may not change settings leaves what was stored.
TEST_P(SchoolInfoTest, KeptInTheDatabaseForEveryDeskAndRecorded) {
  db.open(c);
  EXPECT_TRUE(SchoolInfo::read(c).isEmpty());
  kSchool.write(c);
  Connection other;
  db.open(other);
  expectSame(SchoolInfo::read(other), kSchool);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 操作日志 WHERE 操作='学校信息'"_qs).toInt(), 1);
  const QList<Audit::Entry> log = Audit::read(c, {});
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(Audit::actionText(log.first()), u"修改学校信息"_qs);
  EXPECT_TRUE(Audit::changeLines(log.first()).contains(u"学校名称：阳光职业培训学校"_qs));

  // A heading cleared falls back to the name; a name typed over two lines
  // is printed on one.
  SchoolInfo changed = kSchool;
  changed.receiptTitle.clear();
  changed.name = u"阳光\n职业培训学校 "_qs;
  changed.write(c);
  const SchoolInfo back = SchoolInfo::read(other);
  EXPECT_EQ(back.name, u"阳光 职业培训学校"_qs);
  EXPECT_TRUE(back.receiptTitle.isEmpty());
  EXPECT_EQ(back.receiptHeading(), back.name);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 系统参数 WHERE 名称='收据抬头'"_qs).toInt(), 0);

  SchoolInfo tooLong = kSchool;
  tooLong.address = QString(SchoolInfo::kAddressMax + 1, u'路');
  try {
    tooLong.write(c);
    ADD_FAILURE() << "a long address was taken";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"地址太长"_qs)) << e.text().toStdString();
  }
  EXPECT_EQ(SchoolInfo::read(other).address, kSchool.address);

  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Role::Desk, false, 0, {}});
  try {
    kSchool.write(c);
    ADD_FAILURE() << "前台 changed the school's name";
  } catch (const EUserError &e) {
    EXPECT_EQ(e.text(), Operators::refusal(Operators::Action::Settings));
  }
  EXPECT_EQ(SchoolInfo::read(other).name, u"阳光 职业培训学校"_qs);
}

INSTANTIATE_TEST_SUITE_P(Engines, SchoolInfoTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

// A restore brings the school's name back with its data; only the switch
// of the operators stays as it is.
TEST(SchoolInfo, ARestoreBringsItBackWithTheSchoolsData) {
  TempDb db;
  Connection c;
  db.open(c);
  kSchool.write(c);
  Operators::add(c, Operators::Operator{u"admin"_qs, u"王校长"_qs, Role::Admin, false, 0, {}}, u"admin-pass"_qs);
  c.close();
  const QString backup = db.dir.filePath(u"backup.mdb"_qs);
  ASSERT_TRUE(QFile::copy(db.path, backup));
  db.open(c);
  SchoolInfo later = kSchool;
  later.name = u"改过的名字"_qs;
  later.write(c);
  Operators::setEnabled(c, true);
  c.close();
  ASSERT_TRUE(Audit::carryAcrossRestore(db.path, backup));
  Connection restored;
  restored.open(backup);
  expectSame(SchoolInfo::read(restored), kSchool);
  EXPECT_TRUE(Operators::enabled(restored));
}

// The window under 系统设置: the boxes as stored, typed into, saved; what it
// says then stands on the receipt, the sheet and a report.
TEST(SchoolInfoWindow, SetUnderSystemSettingsAndPrintedEverywhere) {
  TempDb db;
  db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,培训费,资料费,总人数) VALUES('电脑一期','2026-12-20',800,50,30);"
          "INSERT INTO 学员基本信息(姓名,编号,参加班次) VALUES('张三','20261211001','电脑一期')"_qs);
  DialogScript dialogs;
  WindowSeams seams;
  FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
  auto p = startProgram(db.path, false);
  ASSERT_TRUE(p);
  p->form1->show();
  QAction *item = p->form1->findChild<QAction *>(u"N35"_qs);
  ASSERT_TRUE(item && item->isEnabled());
  item->trigger();
  auto *w = p->form1->findChild<Txuexiaoxinxi_form *>(u"xuexiaoxinxi_form"_qs);
  ASSERT_TRUE(w && w->isVisible());
  QApplication::setActiveWindow(w);
  EXPECT_EQ(QApplication::focusWidget(), w->name_edit);
  expectOneRound(w, w->name_edit,
                 {w->name_edit, w->address_edit, w->phone_edit, w->title_edit, w->prefix_edit, w->save_button, w->cancel_button});
  typeText(w->name_edit, kSchool.name);
  typeText(w->address_edit, kSchool.address);
  typeText(w->phone_edit, kSchool.phone);
  typeText(w->title_edit, kSchool.receiptTitle);
  EXPECT_TRUE(w->sample_label->text().contains(kSchool.receiptTitle));
  QTest::mouseClick(w->save_button, Qt::LeftButton);
  EXPECT_FALSE(w->isVisible());
  expectSame(SchoolInfo::read(DM->queryConnection), kSchool);
  // Opened again, it shows what is stored.
  item->trigger();
  EXPECT_EQ(w->phone_edit->text(), kSchool.phone);
  w->cancel_button->click();

  // The receipt: its heading, and who received the money.
  const Payments::Payment paid =
      Payments::record(DM->ADOConnection1, {u"20261211001"_qs, u"培训费"_qs, u"现金"_qs, u"小王"_qs, {}, 80000, false});
  const QString receipt = db.dir.filePath(u"收据.pdf"_qs);
  Receipt::writePdf(receipt, paid, SchoolInfo::read(DM->queryConnection));
  const QString said = PdfText::joined(receipt);
  EXPECT_TRUE(said.contains(u"阳光职业培训学校（财务专用章）收款收据"_qs)) << said.toStdString();
  EXPECT_TRUE(said.contains(u"收款单位（盖章）：阳光职业培训学校"_qs));
  EXPECT_TRUE(said.contains(u"电话：025-84001234"_qs));
  // The sheet: the name left of its title, the telephone right of it.
  const QString sheet = db.dir.filePath(u"sheet.pdf"_qs);
  Sheet::writePdf(sheet, QuickRep1StartPage(*DM));
  const QString bbox = PdfText::run(u"pdftotext"_qs, {u"-bbox"_qs, sheet, u"-"_qs});
  const QRegularExpression word(uR"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>阳光职业培训学校</word>)re"_qs);
  const QRegularExpressionMatch m = word.match(bbox);
  ASSERT_TRUE(m.hasMatch()) << bbox.left(2000).toStdString();
  EXPECT_LT(m.captured(1).toDouble() * 25.4 / 72, 10 + 80.4); // left of 学员基本信息表
  EXPECT_LT(m.captured(2).toDouble() * 25.4 / 72, 20.6);      // in the header, above the table
  EXPECT_TRUE(PdfText::joined(sheet).contains(u"电话：025-84001234"_qs));
  // A report: the school's name above its title.
  const QString report = db.dir.filePath(u"支出.pdf"_qs);
  seams.answers << report;
  p->form1->findChild<QAction *>(u"N13"_qs)->trigger();
  zhichumingxi_form->pdf_button->click();
  EXPECT_TRUE(PdfText::text(report).trimmed().startsWith(kSchool.name));

  // Only an administrator sets it once operators are on.
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Role::Desk, false, 0, {}});
  p->form1->applyRole();
  EXPECT_FALSE(item->isEnabled());
  EXPECT_EQ(item->toolTip(), Operators::refusal(Operators::Action::Settings));
  Operators::setCurrent(std::nullopt);
}

} // namespace
