#include "rules.h"

#include "datamodule.h"
#include "platform/clock.h"
#include "platform/dialogs.h"

namespace Rules {

QString studentNumber(const QDate &day, qint64 n) {
  return day.toString(u"yyyyMMdd") + QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
}

QString takeStudentNumber(TDM &dm) {
  DataSet &counter = *dm.jishu_table;
  const QDate today = Clock::today();
  const QString day = today.toString(u"yyyyMMdd");
  qint64 n;
  try {
    // Read, increment and write in one transaction, so that two programs on
    // the same file never hand out the same number.
    Transaction tx(dm.ADOConnection1);
    dm.ADOConnection1.lockTable(QStringLiteral("记数")); // other desks wait until this number is taken
    counter.refresh();
    if (!counter.isEmpty() && counter.asString(QStringLiteral("日期")) == day) {
      n = counter.asInteger(QStringLiteral("计数")) + 1;
      counter.edit();
      counter.setValue(QStringLiteral("计数"), n);
    } else {
      n = 1;
      counter.edit(); // with 记数 empty this starts the counter row
      counter.setValue(QStringLiteral("日期"), day);
      counter.setValue(QStringLiteral("计数"), n);
    }
    // A number some stored student already has (the clock was set back to
    // a day that was numbered before) is skipped: numbers are never shared.
    Statement taken(dm.ADOConnection1, QStringLiteral("SELECT 1 FROM 学员基本信息 WHERE 编号=? LIMIT 1"));
    for (;; ++n) {
      taken.reset();
      taken.bind(1, studentNumber(today, n));
      if (!taken.step())
        break;
    }
    counter.setValue(QStringLiteral("计数"), n);
    counter.post();
    tx.commit();
  } catch (...) {
    if (counter.state() == DataSetState::Edit || counter.state() == DataSetState::Insert)
      counter.cancel();
    try {
      counter.refresh();
    } catch (...) {
    }
    throw;
  }
  return studentNumber(today, n);
}

void numberNewStudent(TDM &dm, DataSet &student) {
  student.setValue(QStringLiteral("出生年月"), QString::fromUtf16(kDefaultBirthDate));
  student.setValue(QStringLiteral("编号"), takeStudentNumber(dm));
}

void numberBeforePost(TDM &dm, DataSet &student) {
  // A new student whose number could not be taken when it was started (the
  // file was busy) takes it now: no student is ever stored without one.
  if (student.state() == DataSetState::Insert && student.asString(QStringLiteral("编号")).isEmpty())
    student.setValue(QStringLiteral("编号"), takeStudentNumber(dm));
}

void classPlanDefaults(DataSet &plan) {
  const QString today = Clock::today().toString(u"yyyy-MM-dd");
  plan.setValue(QStringLiteral("开始时间"), today);
  plan.setValue(QStringLiteral("结束时间"), today);
}

namespace {
void requireFields(DataSet &ds, const char16_t *first, const char16_t *second, const char16_t *text) {
  if (ds.asString(QString::fromUtf16(first)).isEmpty() || ds.asString(QString::fromUtf16(second)).isEmpty())
    Dialogs::warning(nullptr, QString::fromUtf16(text), Dialogs::Cancel);
}
} // namespace

void postclick(DataSet &student) { requireFields(student, u"姓名", u"电话", kStudentWarning); }
void postclick2(DataSet &plan) { requireFields(plan, u"班次名称", u"总人数", kClassWarning); }

} // namespace Rules
