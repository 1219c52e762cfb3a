// The 缴费 page as the front desk meets it: from the keyboard, with the
// boxes answered through the dialog seam, and the receipt read back from
// the PDF the preview saves.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "controls/dbnavigator.h"
#include "controls/dbtree.h"
#include "data/datamodule.h"
#include "students/paymentpage.h"
#include "students/finder.h"
#include "students/shoukuan.h"
#include "students/stuinf.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QDateTime kDay(QDate(2026, 12, 13), QTime(10, 15));

class PaymentPageTest : public ::testing::Test {
protected:
  explicit PaymentPageTest(Engine engine = Engine::SQLite) : db(engine) {}
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('电脑班',30,1000,200)"_qs);
    db.exec(u"INSERT INTO 学员基本信息(姓名,编号,电话,参加班次,是否自备资料) VALUES"
            "('张三','20261201001','111','电脑班',false),('李四','20261201002','222','电脑班',true)"_qs);
    program = startProgram(db.location(), false);
    ASSERT_TRUE(program);
    program->form1->show();
    Dialogs::setModalRunner([this](QDialog *d) {
      if (auto *preview = qobject_cast<QPrintPreviewDialog *>(d)) {
        previews << preview->windowTitle();
        Dialogs::setFileAnswerer([this](const Dialogs::FileRequest &) { return pdf(); });
        if (QAction *save = d->findChild<QAction *>(u"savePdf"_qs))
          save->trigger();
        Dialogs::setFileAnswerer(nullptr);
        return 0;
      }
      d->show();
      QApplication::setActiveWindow(d);
      return 0;
    });
    program->form1->Image5Click();
    QApplication::processEvents();
    w = stuinf_form;
    ASSERT_TRUE(w);
    page = shoukuan_form->page;
  }
  void TearDown() override {
    Dialogs::setModalRunner(nullptr);
    Dialogs::setTextAnswerer(nullptr);
  }
  QString pdf() const { return db.dir.filePath(u"receipt.pdf"_qs); }
  QString pdfText() const {
    QProcess p;
    p.start(u"pdftotext"_qs, {pdf(), u"-"_qs});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(u"\\s"_qs));
  }
  void press(QWidget *to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(to, Qt::Key(key), mods);
    QApplication::processEvents();
  }
  void type(const QString &amount) {
    page->amount_edit->selectAll();
    typeText(page->amount_edit, amount);
  }
  QString cell(int row, int column) const {
    auto *item = page->payments_grid->item(row, column);
    return item ? item->text() : QString();
  }
  TempDb db;
  FixedClock clock{kDay};
  DialogScript dialogs;
  std::unique_ptr<Program> program;
  Tstuinf_form *w = nullptr;
  PaymentPage *page = nullptr;
  QStringList previews;
};

TEST_F(PaymentPageTest, APaymentAndAnInstalmentFromTheKeyboardWithTheReceipt) {
  w->fcDBTreeView1->setFocus();
  press(QApplication::focusWidget(), Qt::Key_J, Qt::ControlModifier);
  // 缴费 opens the 收款 window on the student.
  ASSERT_TRUE(shoukuan_form->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), page->amount_edit);
  EXPECT_TRUE(page->due_label->text().contains(u"张三"_qs)) << page->due_label->text().toStdString();
  EXPECT_TRUE(page->owed_label->text().contains(u"欠费 ￥1200.00"_qs)) << page->owed_label->text().toStdString();
  // The tuition still owed is offered; an instalment is typed over it.
  EXPECT_EQ(page->amount_edit->text(), u"1000.00"_qs);
  // What is typed replaces the offer, as a person types it.
  for (const char key : {'6', '0', '0'})
    press(page->amount_edit, Qt::Key_0 + (key - '0'));
  EXPECT_EQ(page->amount_edit->text(), u"600"_qs);
  dialogs.answer(Dialogs::No); // not printed now
  press(page->amount_edit, Qt::Key_Return);
  EXPECT_EQ(db.row(u"SELECT 收据号, 编号, 项目, 金额分, 收款方式 FROM 缴费记录"_qs),
            u"202612130001|20261201001|培训费|60000|现金"_qs);
  ASSERT_FALSE(dialogs.texts().isEmpty());
  EXPECT_TRUE(dialogs.texts().back().contains(u"202612130001"_qs)) << dialogs.texts().back().toStdString();
  EXPECT_TRUE(page->owed_label->text().contains(u"欠费 ￥600.00"_qs)) << page->owed_label->text().toStdString();
  EXPECT_EQ(page->amount_edit->text(), u"400.00"_qs);
  EXPECT_EQ(cell(0, 0), u"202612130001"_qs);
  EXPECT_EQ(cell(0, 3), u"￥600.00"_qs);

  // The rest by WeChat, with Alt+S, printed at once.
  page->method_box->setFocus();
  page->method_box->setCurrentText(u"微信"_qs);
  press(page->method_box, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), page->person_edit);
  typeText(page->person_edit, u"小王"_qs);
  dialogs.answer(Dialogs::Yes);
  press(page->person_edit, Qt::Key_S, Qt::AltModifier);
  QTest::qWait(250); // a mnemonic presses its button visibly first
  EXPECT_EQ(db.scalar(u"SELECT 收款方式||经手人||金额分 FROM 缴费记录 WHERE 收据号='202612130002'"_qs).toString(),
            u"微信小王40000"_qs);
  ASSERT_EQ(previews.size(), 1);
  EXPECT_TRUE(previews[0].contains(u"202612130002"_qs));
  const QString text = pdfText();
  EXPECT_LT(text.indexOf(u"第一联存根"_qs), text.indexOf(u"第二联学员联"_qs));
  for (const char16_t *said : {u"收款收据", u"202612130002", u"肆佰圆整", u"￥400.00", u"张三", u"电脑班", u"微信", u"小王"})
    EXPECT_EQ(text.count(QString::fromUtf16(said)), 2) << QString::fromUtf16(said).toStdString() << "\n"
                                                        << text.toStdString();
  // The materials come next, and then nothing is owed.
  EXPECT_EQ(page->item_box->currentText(), u"资料费"_qs);
  EXPECT_EQ(page->amount_edit->text(), u"200.00"_qs);
  // More than is owed is asked about; No takes nothing.
  type(u"2000"_qs);
  dialogs.answer(Dialogs::No);
  page->pay_button->click();
  EXPECT_TRUE(dialogs.texts().back().contains(u"比这一项还欠的 ￥200.00 多"_qs)) << dialogs.texts().back().toStdString();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 缴费记录"_qs).toInt(), 2);
  // A typed amount the program cannot read is said and keeps what was typed.
  type(u"2OO"_qs);
  page->pay_button->click();
  EXPECT_TRUE(dialogs.texts().back().contains(u"金额“2OO”写得不对"_qs)) << dialogs.texts().back().toStdString();
  EXPECT_EQ(page->amount_edit->text(), u"2OO"_qs);
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 缴费记录"_qs).toInt(), 2);
}

TEST_F(PaymentPageTest, RefundWithinWhatWasPaidAndVoidsWithAReason) {
  w->SpeedButton7Click();
  type(u"1000"_qs);
  dialogs.answer(Dialogs::No);
  page->pay_button->click();
  page->item_box->setCurrentText(u"培训费"_qs);
  // A refund needs a reason, and cannot be more than was paid on its item.
  type(u"300"_qs);
  page->refund_button->click();
  EXPECT_TRUE(dialogs.texts().back().contains(u"退款必须写明原因"_qs));
  EXPECT_EQ(QApplication::focusWidget(), page->note_edit);
  typeText(page->note_edit, u"退学"_qs);
  type(u"1000.01"_qs);
  dialogs.answer(Dialogs::Yes); // sure?
  page->refund_button->click();
  EXPECT_TRUE(dialogs.texts().back().contains(u"超过"_qs)) << dialogs.texts().back().toStdString();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 缴费记录"_qs).toInt(), 1);
  type(u"300"_qs);
  dialogs.answer(Dialogs::Yes); // sure?
  dialogs.answer(Dialogs::Yes); // print the refund receipt
  page->refund_button->click();
  EXPECT_EQ(db.scalar(u"SELECT 金额分 FROM 缴费记录 WHERE 收据号='202612130002'"_qs).toInt(), -30000);
  EXPECT_TRUE(pdfText().contains(u"退款收据"_qs));
  EXPECT_TRUE(pdfText().contains(u"叁佰圆整"_qs));
  EXPECT_TRUE(page->owed_label->text().contains(u"欠费 ￥500.00"_qs)) << page->owed_label->text().toStdString();

  // Voiding the payment would leave more refunded than paid: refused.
  Dialogs::setTextAnswerer([](const Dialogs::TextRequest &) { return std::optional<QString>(u"输错了"_qs); });
  page->payments_grid->selectRow(0);
  page->void_button->click();
  EXPECT_TRUE(dialogs.texts().back().contains(u"请先作废该项目的退款"_qs)) << dialogs.texts().back().toStdString();
  // Cancelled or without a reason: nothing happens.
  page->payments_grid->selectRow(1);
  Dialogs::setTextAnswerer([](const Dialogs::TextRequest &) { return std::nullopt; });
  page->void_button->click();
  Dialogs::setTextAnswerer([](const Dialogs::TextRequest &) { return std::optional<QString>(u"  "_qs); });
  page->void_button->click();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 缴费记录 WHERE 作废=1"_qs).toInt(), 0);
  // The refund, then the payment.
  Dialogs::setTextAnswerer([](const Dialogs::TextRequest &) { return std::optional<QString>(u"输错了"_qs); });
  page->payments_grid->selectRow(1);
  page->void_button->click();
  page->payments_grid->selectRow(0);
  page->void_button->click();
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 缴费记录 WHERE 作废=1"_qs).toInt(), 2);
  EXPECT_EQ(page->payments_grid->rowCount(), 2); // still listed
  EXPECT_TRUE(cell(0, 6).contains(u"已作废：输错了"_qs)) << cell(0, 6).toStdString();
  EXPECT_TRUE(page->owed_label->text().contains(u"欠费 ￥1200.00"_qs)) << page->owed_label->text().toStdString();
  EXPECT_FALSE(page->void_button->isEnabled()); // the selected one is void already
  // Its receipt still prints, marked void.
  page->print_button->click();
  EXPECT_TRUE(pdfText().contains(u"作废"_qs));
}

TEST_F(PaymentPageTest, 缴费TakesTheCurrentStudentAndANewOneWaitsForItsSave) {
  w->SpeedButton7Click();
  EXPECT_TRUE(page->due_label->text().contains(u"张三"_qs));
  shoukuan_form->close();
  w->dbn2edit->click(DBNavigator::Next);
  QApplication::processEvents();
  w->SpeedButton7Click();
  EXPECT_TRUE(page->due_label->text().contains(u"李四"_qs)) << page->due_label->text().toStdString();
  EXPECT_TRUE(page->due_label->text().contains(u"资料费 自备"_qs)) << page->due_label->text().toStdString();
  EXPECT_EQ(page->amount_edit->text(), u"1000.00"_qs);
  shoukuan_form->close();
  w->dbn1->click(DBNavigator::Insert);
  QApplication::processEvents();
  w->SpeedButton7Click();
  EXPECT_TRUE(page->due_label->text().contains(u"新学员保存以后才能收款"_qs)) << page->due_label->text().toStdString();
  EXPECT_FALSE(page->pay_button->isEnabled());
  EXPECT_FALSE(page->amount_edit->isEnabled());
  // The find box is where the typing goes then.
  EXPECT_EQ(QApplication::focusWidget(), shoukuan_form->finder->find_edit);
}

// The same page on the file and on a server.
class PaymentPageEnginesTest : public PaymentPageTest, public ::testing::WithParamInterface<Engine> {
protected:
  PaymentPageEnginesTest() : PaymentPageTest(GetParam()) {}
  // Makes the student with `number` of `className` the current one and
  // opens 收款 for them, as 缴费 in 学员信息 does.
  void show(const QString &className, const QString &number) {
    shoukuan_form->close();
    DM->kaibanjihua_table->moveTo(DM->kaibanjihua_table->locate(u"班次名称"_qs, className));
    DM->stuinf_table->moveTo(DM->stuinf_table->locate(u"编号"_qs, number));
    QApplication::processEvents();
    w->SpeedButton7Click();
  }
};

// 自备 only for a student who brings the materials; a class that asks no
// materials fee says so, whoever the student is.
TEST_P(PaymentPageEnginesTest, TheMaterialsFeeIsOwnOnlyWhenTheStudentBringsThem) {
  db.exec(u"INSERT INTO 开班计划(班次名称,总人数,培训费,资料费) VALUES('口语班',30,800,0)"_qs);
  db.exec(u"INSERT INTO 学员基本信息(姓名,编号,电话,参加班次,是否自备资料) VALUES"
          "('王五','20261201003','333','口语班',false),('赵六','20261201004','444','口语班',true),"
          "('钱七','20261201005','555','电脑班',null)"_qs);
  DM->refreshTables();
  w->SpeedButton7Click();
  const struct {
    const char16_t *className, *number, *says, *never;
  } cases[] = {
      {u"电脑班", u"20261201001", u"应缴 ￥1200.00：培训费 ￥1000.00，资料费 ￥200.00", u"自备"},
      {u"电脑班", u"20261201002", u"应缴 ￥1000.00：培训费 ￥1000.00，资料费 自备", u"本班无资料费"},
      {u"电脑班", u"20261201005", u"应缴 ￥1200.00：培训费 ￥1000.00，资料费 ￥200.00", u"自备"},
      {u"口语班", u"20261201003", u"应缴 ￥800.00：培训费 ￥800.00，本班无资料费", u"自备"},
      {u"口语班", u"20261201004", u"应缴 ￥800.00：培训费 ￥800.00，本班无资料费", u"自备"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(QString::fromUtf16(k.number).toStdString());
    show(QString::fromUtf16(k.className), QString::fromUtf16(k.number));
    const QString said = page->due_label->text();
    EXPECT_TRUE(said.contains(QString::fromUtf16(k.says))) << said.toStdString();
    EXPECT_FALSE(said.contains(QString::fromUtf16(k.never))) << said.toStdString();
  }
}

// Money taken as 其他 is shown apart and never lowers what is owed; a fee
// paid over is 多缴 while the other is still 欠费; an amount with a comma out
// of its place is refused and nothing is taken.
TEST_P(PaymentPageEnginesTest, OtherMoneyIsShownApartAndEachFeeOwesItsOwn) {
  w->SpeedButton7Click();
  show(u"电脑班"_qs, u"20261201001"_qs);
  page->item_box->setCurrentText(u"其他"_qs);
  type(u"100"_qs);
  dialogs.answer(Dialogs::No); // not printed now
  press(page->amount_edit, Qt::Key_Return);
  ASSERT_EQ(db.scalar(u"SELECT count(*) FROM 缴费记录"_qs).toInt(), 1);
  QString said = page->owed_label->text();
  EXPECT_TRUE(said.contains(u"其他 ￥100.00"_qs)) << said.toStdString();
  EXPECT_TRUE(said.contains(u"欠费 ￥1200.00"_qs)) << said.toStdString();
  EXPECT_EQ(page->item_box->currentText(), u"培训费"_qs); // the tuition is still owed whole
  EXPECT_EQ(page->amount_edit->text(), u"1000.00"_qs);
  // 1,200 on the tuition: 200 over it, the materials still owed.
  type(u"1,200"_qs);
  dialogs.answer(Dialogs::Yes); // more than is owed on it: sure
  dialogs.answer(Dialogs::No);  // not printed now
  press(page->amount_edit, Qt::Key_Return);
  said = page->owed_label->text();
  EXPECT_TRUE(said.contains(u"欠费 ￥200.00"_qs)) << said.toStdString();
  EXPECT_TRUE(said.contains(u"多缴 ￥200.00"_qs)) << said.toStdString();
  EXPECT_EQ(page->item_box->currentText(), u"资料费"_qs);
  // "1,20" is no amount: said, and nothing taken.
  for (const char16_t *typed : {u"1,20", u"12,5", u"1200,"}) {
    type(QString::fromUtf16(typed));
    press(page->amount_edit, Qt::Key_Return);
    EXPECT_TRUE(dialogs.texts().back().contains(u"写得不对"_qs)) << dialogs.texts().back().toStdString();
  }
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 缴费记录"_qs).toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Engines, PaymentPageEnginesTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

TEST_F(PaymentPageTest, TabGoesRoundThePageAndTheWindowOnce) {
  w->SpeedButton7Click();
  Payments::record(DM->ADOConnection1, {u"20261201001"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, 100, false});
  page->refresh();
  expectOneRound(shoukuan_form, page->payments_grid,
                 {page->payments_grid, page->item_box, page->amount_edit, page->method_box, page->person_edit,
                  page->note_edit, page->pay_button, page->refund_button, page->void_button, page->print_button,
                  shoukuan_form->close_button});
}

TEST_F(PaymentPageTest, DeletingAStudentWhoPaidIsRefusedWithTheReason) {
  Payments::record(DM->ADOConnection1, {u"20261201001"_qs, u"培训费"_qs, u"现金"_qs, {}, {}, 100, false});
  ASSERT_EQ(DM->stuinf_table->asString(u"编号"_qs), u"20261201001"_qs);
  dialogs.answer(Dialogs::Ok); // Delete record?
  w->dbn1->click(DBNavigator::Delete);
  EXPECT_EQ(dialogs.texts().back(), Dialogs::errorText(Payments::keepsPaymentsText(u"张三"_qs)));
  EXPECT_EQ(db.scalar(u"SELECT count(*) FROM 学员基本信息"_qs).toInt(), 2);
  EXPECT_EQ(DM->stuinf_table->asString(u"编号"_qs), u"20261201001"_qs);
}

} // namespace
