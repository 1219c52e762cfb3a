// tessaly_screens DB OUTDIR: renders every window of the program over the
// database DB (a file, or a server's connection string "host=…") into
// OUTDIR/<window>.png, to look at the layouts.
#include "app/help.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "data/datamodule.h"
#include "platform/chinese.h"
#include "platform/dialogs.h"
#include "printing/printshouj.h"
#include "printing/receipt.h"
#include "printing/sheet.h"
#include "printing/sheetdata.h"
#include "reports/auditform.h"
#include "reports/paymentforms.h"
#include "reports/reportforms.h"
#include "reports/overviewform.h"
#include <QDateEdit>
#include "students/conditiongroup.h"
#include "students/finder.h"
#include "students/jiaofeipeixun.h"
#include "students/stuinf.h"
#include <QComboBox>
#include "students/paymentpage.h"
#include "students/shoukuan.h"
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>

#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: tessaly_screens DB OUTDIR\n");
    return 2;
  }
  Chinese::install(app);
  Dialogs::setAnswerer([](const Dialogs::Request &) { return Dialogs::Ok; });
  const QString db = QString::fromLocal8Bit(argv[1]);
  auto program = startProgram(db.startsWith(u"host=") ? Location::onServer(db) : Location::file(db), false);
  if (!program)
    return 1;
  program->form1->makeAllWindows(); // shown here without their commands
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  program->form1->resize(1024, 700);
  program->form1->show();
  QApplication::processEvents();
  program->form1->grab().save(out + QStringLiteral("/Form1.png"));
  for (QDialog *d : program->form1->findChildren<QDialog *>(Qt::FindDirectChildrenOnly)) {
    d->show();
    QApplication::processEvents();
    d->grab().save(out + u'/' + d->objectName() + QStringLiteral(".png"));
    std::printf("%s\n", qPrintable(d->objectName()));
    d->hide();
  }
  // The student window's other pages.
  if (auto *s = program->form1->findChild<QDialog *>(QStringLiteral("stuinf_form"))) {
    s->show();
    for (const char *button : {"SpeedButton1", "SpeedButton2"}) {
      if (auto *b = s->findChild<QAbstractButton *>(QString::fromLatin1(button)))
        b->click();
      QApplication::processEvents();
      s->grab().save(out + QStringLiteral("/stuinf_form-") + QString::fromLatin1(button) + QStringLiteral(".png"));
    }
    if (auto *b = s->findChild<QAbstractButton *>(QStringLiteral("Button2")))
      b->click();
    QApplication::processEvents();
    s->grab().save(out + QStringLiteral("/stuinf_form-chooser.png"));
    s->hide();
  }
  // The find box of the main window with what "zs" finds, and 收款 on the
  // newest payer (its history, a void among it when there is one).
  if (program->form1->finder) {
    program->form1->finder->find_edit->setText(QStringLiteral("zs"));
    QApplication::processEvents();
    program->form1->grab().save(out + QStringLiteral("/Form1-find.png"));
    program->form1->finder->clear();
  }
  if (shoukuan_form) {
    Statement payer(program->dm->queryConnection,
                    QStringLiteral("SELECT 编号 FROM 缴费记录 ORDER BY 作废 DESC, 收据号 DESC LIMIT 1"));
    if (payer.step())
      shoukuan_form->page->setStudent(payer.column(0).toString());
    shoukuan_form->show();
    QApplication::processEvents();
    shoukuan_form->grab().save(out + QStringLiteral("/shoukuan_form-student.png"));
    shoukuan_form->hide();
  }
  // What a query found, said under its result: 学员信息's query page on the
  // current student's name, 学员查询 on a name nobody has.
  if (stuinf_form && chaxun_form) {
    stuinf_form->show();
    stuinf_form->SpeedButton2Click();
    stuinf_form->conditions->zhiduan_cb->setEditText(QStringLiteral("姓名"));
    stuinf_form->conditions->zhi_edit->setText(program->dm->stuinf_table->asString(QStringLiteral("姓名")));
    stuinf_form->BitBtn3Click();
    QApplication::processEvents();
    stuinf_form->grab().save(out + QStringLiteral("/stuinf_form-query.png"));
    stuinf_form->SpeedButton3Click();
    stuinf_form->hide();
    chaxun_form->show();
    chaxun_form->GroupBox1->zhiduan_cb->setEditText(QStringLiteral("姓名"));
    chaxun_form->GroupBox1->zhi_edit->setText(QStringLiteral("没有这个人"));
    chaxun_form->BitBtn3Click();
    QApplication::processEvents();
    chaxun_form->grab().save(out + QStringLiteral("/chaxun_form-none.png"));
    chaxun_form->hide();
  }
  // The help viewer at its index.
  try {
    HelpLoader help(&Help::makeViewerEngine);
    help.HtmlHelp(program->form1.get(), QCoreApplication::applicationDirPath() + QStringLiteral("/../help/hollin.rcc"),
                  HelpLoader::HH_DISPLAY_INDEX, QStringLiteral("目录"));
    QApplication::processEvents();
    if (QWidget *h = program->form1->findChild<QWidget *>(QStringLiteral("HelpWindow")))
      h->grab().save(out + QStringLiteral("/help.png"));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "help: %s\n", e.what());
  }
  // The two reports as their PDF command writes them.
  for (const char *name : {"zhichumingxi_form", "bancitongji_form", "shoukuanribao_form", "qianfeimingdan_form"})
    if (auto *r = program->form1->findChild<ReportForm *>(QString::fromLatin1(name))) {
      const QString pdf = out + u'/' + QString::fromLatin1(name) + QStringLiteral(".pdf");
      Dialogs::setFileAnswerer([pdf](const Dialogs::FileRequest &) { return pdf; });
      r->show();
      // The day's report on the day of the newest payment.
      if (auto *daily = qobject_cast<Tshoukuanribao_form *>(r)) {
        Statement newest(program->dm->queryConnection, QStringLiteral("SELECT max(日期) FROM 缴费记录"));
        if (newest.step() && !newest.column(0).isNull()) {
          const QDate day = QDate::fromString(newest.column(0).toString().left(10), u"yyyy-MM-dd");
          daily->setRange(day, day);
          // Where the first voided payment stands, to see how it is marked.
          QApplication::processEvents();
          for (int row = 0; row < daily->detail_grid->rowCount(); ++row)
            if (QTableWidgetItem *note = daily->detail_grid->item(row, 9); note && note->text().startsWith(u"作废")) {
              daily->detail_grid->scrollToItem(note, QAbstractItemView::PositionAtCenter);
              break;
            }
        }
      }
      QApplication::processEvents();
      r->grab().save(out + u'/' + QString::fromLatin1(name) + QStringLiteral("-shown.png"));
      r->pdf_button->click();
      r->hide();
      Dialogs::setFileAnswerer(nullptr);
    }
  // 经营概况 on the year of the newest enrolment: each chart, and the PDF.
  if (!jingyinggaikuang_form)
    new Tjingyinggaikuang_form(program->form1.get()); // made at its first use, as the menu does
  if (auto *o = jingyinggaikuang_form) {
    o->show();
    Statement newest(program->dm->queryConnection, QStringLiteral("SELECT max(编号) FROM 学员基本信息"));
    if (newest.step() && !newest.column(0).isNull())
      o->year_edit->setValue(newest.column(0).toString().left(4).toInt());
    for (int i = 0; i < 4; ++i) {
      o->PageControl1->setCurrentIndex(i);
      QApplication::processEvents();
      o->grab().save(out + QStringLiteral("/jingyinggaikuang_form-%1.png").arg(i));
    }
    const QString pdf = out + QStringLiteral("/jingyinggaikuang_form.pdf");
    Dialogs::setFileAnswerer([pdf](const Dialogs::FileRequest &) { return pdf; });
    o->pdf_button->click();
    Dialogs::setFileAnswerer(nullptr);
    o->hide();
  }
  // The receipts of the newest payment and the newest refund, as PDFs.
  for (const auto &[name, sign] : {std::pair{"receipt", ">"}, std::pair{"refund", "<"}}) {
    Statement newest(program->dm->queryConnection,
                     QStringLiteral("SELECT max(收据号) FROM 缴费记录 WHERE 金额分 %1 0").arg(QLatin1String(sign)));
    if (newest.step() && !newest.column(0).isNull())
      if (const auto p = Payments::find(program->dm->queryConnection, newest.column(0).toString()))
        Receipt::writePdf(out + u'/' + QLatin1String(name) + QStringLiteral(".pdf"), *p,
                          SchoolInfo::read(program->dm->queryConnection));
  }
  // 操作日志 over the whole record, and the window of its newest entry.
  if (auto *log = program->form1->findChild<Tczrz_form *>(QStringLiteral("czrz_form"))) {
    log->show();
    log->from_edit->setDate(QDate(2000, 1, 1));
    log->refresh();
    QApplication::processEvents();
    log->grab().save(out + QStringLiteral("/czrz_form-all.png"));
    int row = 0;
    Dialogs::setModalRunner([&out, &row](QDialog *d) {
      d->show();
      QApplication::processEvents();
      d->grab().save(out + QStringLiteral("/czrz_detail-%1.png").arg(row));
      return 0;
    });
    for (row = 0; row < std::min(log->log_grid->rowCount(), 4); ++row) {
      log->log_grid->setCurrentCell(row, 0);
      log->showDetail();
    }
    Dialogs::setModalRunner(nullptr);
    log->hide();
  }
  // The print previews as they open on this screen: the sheet's and the
  // day's payments', each as the window shows and as the whole screen.
  {
    QString shot;
    Dialogs::setModalRunner([&shot](QDialog *d) {
      d->show();
      for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(50);
      }
      d->grab().save(shot + QStringLiteral(".png"));
      if (QScreen *screen = d->screen())
        screen->grabWindow(0).save(shot + QStringLiteral("-screen.png"));
      return 0;
    });
    shot = out + QStringLiteral("/preview-sheet");
    try {
      if (printshouj_form)
        printshouj_form->preview(program->form1.get());
    } catch (const std::exception &e) {
      std::fprintf(stderr, "sheet preview: %s\n", e.what());
    }
    if (auto *daily = program->form1->findChild<ReportForm *>(QStringLiteral("shoukuanribao_form"))) {
      shot = out + QStringLiteral("/preview-shoukuanribao");
      daily->show();
      daily->preview_button->click();
      daily->hide();
    }
    Dialogs::setModalRunner(nullptr);
  }
  // The printed sheet of the first student, as a PDF.
  try {
    Sheet::writePdf(out + QStringLiteral("/sheet.pdf"), QuickRep1StartPage(*program->dm));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "sheet: %s\n", e.what());
  }
  return 0;
}
