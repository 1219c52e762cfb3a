// Importing the old Windows version's database, on the file and on a
// server: the preview set against rows already here, each conflict choice,
// the write and the daily counter after it, the record, undo and its
// refusals, 取消 leaving nothing, the roles (refused by the program and on a
// server by the server), an old backup archive.
#include "oldfiles.h"
#include "testsupport.h"

#include "backup/backup.h"
#include "backup/restore.h"
#include "data/fieldvalue.h"
#include "data/audit.h"
#include "data/operators.h"
#include "data/transfer.h"
#include "backup/archivereader.h"
#include "importers/core/batch.h"
#include "importers/core/oldimport.h"
#include "platform/fileservices.h"
#include "platform/usererror.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace OldFiles;
using OldFile::OldTable;
using OldImport::Choice;

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(9, 30));

// Old files as a school would bring them.
QVector<JetWriter::Table> schoolFile(int students) { return OldSchool::school(students, 3); }
JetWriter::Value text(const QString &s) { return JetWriter::Value::text(s); }

class ImportTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    Operators::setCurrent(std::nullopt);
    open(c);
  }
  void TearDown() override { Operators::setCurrent(std::nullopt); }
  void open(Connection &conn) const {
    if (db.engine == Engine::SQLite)
      Schema::openAndCheck(conn, db.path);
    else
      Schema::openServerAndCheck(conn, db.conninfo);
    Audit::watch(conn, Operators::actingLogin(), Operators::actingName());
  }
  QString write(const QString &name, const QVector<JetWriter::Table> &tables) const {
    const QString p = dir.filePath(name);
    OldSchool::write(p, tables);
    return p;
  }
  static OldImport::Options options() {
    OldImport::Options o;
    o.reading = OldFiles::options();
    return o;
  }
  OldImport::Preview preview(const QString &path) { return OldImport::preview(c, path, options()); }
  OldImport::Result import(const QString &path, const OldImport::Choices &choices = {}) {
    const OldImport::Preview p = preview(path);
    EXPECT_TRUE(p.ok) << p.sentence.toStdString();
    return OldImport::write(c, p, choices, options());
  }
  qint64 count(const QString &table, const QString &where = u"1=1"_qs) const {
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(db.table(table), where)).toLongLong();
  }
  // Everything a school keeps, as text, to tell whether anything changed.
  QString everything() const {
    QStringList all;
    for (const QString &t : Schema::tableNames()) {
      if (t == u"操作日志")
        continue;
      QStringList cols;
      for (const auto &col : const_cast<Connection &>(c).tableColumns(t))
        cols << QStringLiteral("coalesce(CAST(%1 AS TEXT), '-')").arg(Connection::quoted(col.first));
      for (const QString &row : db.list(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                            .arg(cols.join(u" || '|' || "), db.table(t), db.key())))
        all << t + u':' + row;
    }
    return all.join(u'\n');
  }
  // The file's triggers as stored (the import sets the find box's aside
  // while it writes, and puts it back); a server keeps its own.
  QStringList fileTriggers() const {
    return db.engine == Engine::SQLite ? db.list(u"SELECT name || ': ' || sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name"_qs)
                                       : QStringList();
  }
  QString student(const QString &number, const QString &columns) const {
    return db.row(QStringLiteral("SELECT %1 FROM %2 WHERE 编号='%3'").arg(columns, db.table(u"学员基本信息"_qs), number));
  }

  TempDb db{GetParam()};
  QTemporaryDir dir;
  FixedClock clock{kNow};
  Connection c;
};

// A school's whole file into an empty database: every table as the mapping
// says, students without a number of their own numbered from today's
// counter, the counter continuing after them, the event and every row in
// the record, the batch with what it did.
TEST_P(ImportTest, AFileIsTakenWholeAsTheMappingSays) {
  auto tables = schoolFile(60);
  OldSchool::table(tables, u"学员基本信息"_qs).rows[2][1] = text(u"曾小明"_qs); // a surname read otherwise: two keys
  const QString file = write(u"vindero.mdb"_qs, tables);
  const QStringList triggers = fileTriggers();
  const OldImport::Preview p = preview(file);
  ASSERT_TRUE(p.ok) << p.sentence.toStdString();
  const OldImport::TableLine &students = p.line(OldTable::Students);
  EXPECT_EQ(students.rows, 72);
  EXPECT_EQ(students.added, 72);
  EXPECT_EQ(students.renumbered, 3); // no 编号, a Chinese numeral in one, and one the file gave before
  EXPECT_EQ(students.same + students.conflicts, 0);
  EXPECT_EQ(p.line(OldTable::Classes).added, 5);
  EXPECT_EQ(p.line(OldTable::Classes).leftOut, 1); // no 班次名称
  EXPECT_EQ(p.line(OldTable::Schools).added, 11);
  EXPECT_EQ(p.line(OldTable::Schools).leftOut, 1); // a NULL name
  EXPECT_EQ(p.line(OldTable::Expenses).added, 7);
  for (OldTable t : {OldTable::Counter, OldTable::Choosable, OldTable::Shown}) {
    EXPECT_TRUE(p.line(t).target.isEmpty());
    EXPECT_TRUE(p.line(t).plan.contains(u"不导入"_qs)) << p.line(t).plan.toStdString();
  }
  EXPECT_TRUE(p.conflicts.isEmpty());
  EXPECT_TRUE(p.problems.join(u'\n').contains(u"20031205001"_qs)); // the number given twice
  EXPECT_TRUE(p.problems.join(u'\n').contains(u"不足一分"_qs));
  EXPECT_EQ(count(u"学员基本信息"_qs), 0); // a preview writes nothing
  EXPECT_EQ(count(u"导入批次"_qs), 0);

  const OldImport::Result r = OldImport::write(c, p, {}, options());
  EXPECT_EQ(r.batch, 1);
  EXPECT_EQ(count(u"学员基本信息"_qs), 72);
  EXPECT_EQ(count(u"开班计划"_qs), 5);
  EXPECT_EQ(count(u"学校列表"_qs), 11);
  EXPECT_EQ(count(u"支出"_qs), 7);
  EXPECT_EQ(count(u"可选字段"_qs) + count(u"显示字段"_qs), Schema::studentColumns().size()); // today's lists stay
  // Values as the program keeps them: text whole, the day of a date, money
  // to the fen (half a fen away from zero), -1 as 是.
  EXPECT_EQ(student(u"20031205001"_qs, u"姓名, 出生年月, 参加班次"_qs), u"刘䶮|1900-01-01|2003秋季电脑班"_qs);
  EXPECT_TRUE(FieldValue::isTrue(db.scalar(QStringLiteral("SELECT 是否自备资料 FROM %1 WHERE 编号='20031205001'").arg(db.table(u"学员基本信息"_qs)))));
  EXPECT_EQ(db.scalar(QStringLiteral("SELECT length(备注) FROM %1 WHERE 编号='20031205005'").arg(db.table(u"学员基本信息"_qs))).toInt(),
            OldSchool::table(tables, u"学员基本信息"_qs).rows[4][11].s.size());
  EXPECT_EQ(student(u"20031205011"_qs, u"出生年月"_qs), u"2000-02-29"_qs);
  EXPECT_EQ(db.row(QStringLiteral("SELECT round(培训费 * 100), round(资料费 * 100) FROM %1 WHERE 班次名称='会计上岗证培训（周末班）'")
                       .arg(db.table(u"开班计划"_qs))),
            u"123457|9999"_qs);
  EXPECT_EQ(db.row(QStringLiteral("SELECT round(金额 * 100) FROM %1 WHERE 支出项目='水电费' AND 日期='1900-01-01'").arg(db.table(u"支出"_qs))),
            u"2"_qs);
  // Today's numbers for those without one, in the file's order; the
  // counter continues after them, and the old file's counter is not taken.
  EXPECT_EQ(db.list(QStringLiteral("SELECT 姓名 FROM %1 WHERE 编号 LIKE '20261213%' ORDER BY 编号").arg(db.table(u"学员基本信息"_qs))),
            (QStringList{u"周八"_qs, u"吴九"_qs, u"郑十"_qs}));
  EXPECT_EQ(db.row(QStringLiteral("SELECT 日期, 计数 FROM %1").arg(db.table(u"记数"_qs))), u"20261213|3"_qs);
  // The record: the import as an event with its counts, and every row.
  const QString event = db.row(QStringLiteral("SELECT 键, 修改后 FROM %1 WHERE 操作='导入'").arg(db.table(u"操作日志"_qs)));
  EXPECT_TRUE(event.startsWith(u"1|旧版数据库 "_qs) && event.contains(u"学员基本信息 新增 72（其中新编号 3）"_qs)) << event.toStdString();
  // Kept once: the record's one entry points at the batch's rows, and reads
  // them as it reads any change.
  EXPECT_EQ(count(u"操作日志"_qs, u"表名='学员基本信息'"_qs), 0);
  EXPECT_EQ(count(u"操作日志"_qs), 1);
  Audit::Filter all; // the whole record: a server dates it by its own clock, not the desk's
  const QList<Audit::Entry> entries = Audit::read(c, all);
  int added = 0;
  for (const Audit::Entry &e : entries)
    if (e.table == u"学员基本信息" && Audit::actionText(e) == u"新增学员")
      ++added;
  EXPECT_EQ(added, 72);
  EXPECT_EQ(entries.size(), 1 + 72 + 5 + 11 + 7);
  Audit::Filter one = all;
  one.key = u"20031205001"_qs;
  const QList<Audit::Entry> history = Audit::read(c, one);
  ASSERT_EQ(history.size(), 1);
  EXPECT_EQ(history[0].action, u"新增"_qs);
  if (db.engine == Engine::SQLite) // a server names its login role
    EXPECT_EQ(history[0].who, Operators::actingLogin());
  const QStringList lines = Audit::changeLines(history[0], Schema::studentColumns());
  EXPECT_TRUE(lines.contains(u"姓名：刘䶮"_qs)) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines.contains(u"出生年月：1900-01-01"_qs)) << lines.join(u'\n').toStdString();
  EXPECT_TRUE(lines.contains(u"是否自备资料：是"_qs)) << lines.join(u'\n').toStdString();
  EXPECT_EQ(db.row(QStringLiteral("SELECT 种类, 来源 FROM %1").arg(db.table(u"导入批次"_qs))),
            u"旧版数据库|"_qs + QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
  EXPECT_EQ(count(u"导入行"_qs, u"修改前 IS NULL"_qs), 72 + 5 + 11 + 7);
  const QList<Import::BatchInfo> batches = Import::batches(c);
  ASSERT_EQ(batches.size(), 1);
  EXPECT_EQ(batches[0].counts.value(u"学员基本信息"_qs), (Import::TableCounts{72, 3, 0, 0, 0}));
  EXPECT_EQ(batches[0].counts.value(u"开班计划"_qs), (Import::TableCounts{5, 0, 0, 0, 1}));

  // The same file again: everything is here already.
  const OldImport::Preview again = preview(file);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.line(OldTable::Students).same, 72);
  EXPECT_EQ(again.line(OldTable::Students).added, 0);
  EXPECT_EQ(again.line(OldTable::Classes).same, 5);
  EXPECT_EQ(again.line(OldTable::Schools).same, 11);
  EXPECT_EQ(again.line(OldTable::Expenses).same, 7);
  const OldImport::Result second = OldImport::write(c, again, {}, options());
  EXPECT_EQ(second.counts.written(), 0);
  EXPECT_EQ(count(u"学员基本信息"_qs), 72);
  // The find box's keys of every name: those the engine's own trigger makes
  // when the names are written again with no key kept.
  const QString keysSql = QStringLiteral("SELECT 姓名 || '=' || 首字母 FROM %1 ORDER BY 姓名, 首字母").arg(db.table(u"姓名首字母"_qs));
  const QStringList imported = db.list(keysSql);
  EXPECT_EQ(db.list(QStringLiteral("SELECT DISTINCT 姓名 FROM %1 ORDER BY 姓名").arg(db.table(u"姓名首字母"_qs))),
            db.list(QStringLiteral("SELECT DISTINCT 姓名 FROM %1 WHERE 姓名 <> '' ORDER BY 姓名").arg(db.table(u"学员基本信息"_qs))));
  db.exec(QStringLiteral("DELETE FROM %1").arg(db.table(u"姓名首字母"_qs)));
  db.exec(QStringLiteral("UPDATE %1 SET 姓名 = 姓名").arg(db.table(u"学员基本信息"_qs)));
  EXPECT_EQ(db.list(keysSql), imported);
  // The triggers as they were, and a name written afterwards by another
  // program gets its keys.
  EXPECT_EQ(fileTriggers(), triggers);
  db.exec(QStringLiteral("INSERT INTO %1(姓名) VALUES('曾后来')").arg(db.table(u"学员基本信息"_qs)));
  EXPECT_EQ(db.list(QStringLiteral("SELECT 首字母 FROM %1 WHERE 姓名 = '曾后来' ORDER BY 首字母").arg(db.table(u"姓名首字母"_qs))),
            (QStringList{u"chl"_qs, u"zhl"_qs}));
}

// A second file that meets the first: each choice, for all and per row,
// written and then undone (undo puts back exactly what was there).
TEST_P(ImportTest, EachConflictChoiceAndItsUndo) {
  auto tables = schoolFile(40);
  import(write(u"first.mdb"_qs, tables));
  const QString before = everything();
  // The file as the school changed it afterwards.
  auto &st = OldSchool::table(tables, u"学员基本信息"_qs);
  const int name = OldSchool::columnIndex(st, u"姓名"_qs), phone = OldSchool::columnIndex(st, u"电话"_qs);
  const QString number = st.rows[12][0].s;
  st.rows[12][name] = text(u"改了名的学员"_qs);
  st.rows[12][phone] = text(u"13900000000"_qs);
  JetWriter::Row fresh = st.rows[13];
  fresh[0] = text(u"20261213005"_qs); // a number of today, in the old program's counter
  fresh[name] = text(u"新来的学员"_qs);
  fresh[OldSchool::columnIndex(st, u"参加班次"_qs)] = text(u"2003秋季电脑班"_qs);
  st.rows << fresh;
  auto &cl = OldSchool::table(tables, u"开班计划"_qs);
  cl.rows[0][OldSchool::columnIndex(cl, u"培训费"_qs)] = JetWriter::Value::money(15000000);
  const QString second = write(u"second.mdb"_qs, tables);

  const OldImport::Preview p = preview(second);
  ASSERT_TRUE(p.ok) << p.sentence.toStdString();
  EXPECT_EQ(p.line(OldTable::Students).added, 1);
  EXPECT_EQ(p.line(OldTable::Students).same, 52 - 1);
  EXPECT_EQ(p.line(OldTable::Students).conflicts, 1);
  EXPECT_EQ(p.line(OldTable::Classes).conflicts, 1);
  EXPECT_EQ(p.line(OldTable::Classes).same, 4); // the second of the two 2003秋季电脑班 is alike
  ASSERT_EQ(p.conflicts.size(), 2);
  const OldImport::Conflict &k = p.conflicts[0];
  EXPECT_EQ(k.table, OldTable::Students);
  EXPECT_EQ(k.key, number);
  EXPECT_EQ(k.row, 13);
  EXPECT_EQ(k.theirs, u"改了名的学员"_qs);
  QStringList differing;
  for (const OldImport::Difference &d : k.differences)
    differing << d.column;
  EXPECT_EQ(differing, (QStringList{u"姓名"_qs, u"电话"_qs}));
  EXPECT_EQ(p.conflicts[1].table, OldTable::Classes);
  EXPECT_EQ(p.conflicts[1].key, u"2003秋季电脑班"_qs);
  ASSERT_EQ(p.conflicts[1].differences.size(), 1);
  EXPECT_EQ(p.conflicts[1].differences[0].column, u"培训费"_qs);
  EXPECT_EQ(p.conflicts[1].differences[0].ours, u"1200.00"_qs);
  EXPECT_EQ(p.conflicts[1].differences[0].theirs, u"1500.00"_qs);

  struct Case {
    const char *what;
    OldImport::Choices choices;
    QString student;    // our student's name afterwards
    QString extra;      // a student added beside ours (its number), if any
    QString classFee;   // fen of the first 2003秋季电脑班
    bool renamedClass;  // 2003秋季电脑班（旧版） made, the new student in it
    QString counter;
  };
  OldImport::Choices rowOwn;
  rowOwn.students.insert(13, Choice::Theirs);
  const Case cases[] = {
      {"ours for all", {Choice::Ours, {}, {}}, {}, {}, u"120000"_qs, false, u"20261213|5"_qs},
      {"theirs for all", {Choice::Theirs, {}, {}}, u"改了名的学员"_qs, {}, u"150000"_qs, false, u"20261213|5"_qs},
      {"both for all", {Choice::Both, {}, {}}, {}, u"20261213006"_qs, u"120000"_qs, true, u"20261213|6"_qs},
      {"theirs for one row", rowOwn, u"改了名的学员"_qs, {}, u"120000"_qs, false, u"20261213|5"_qs},
  };
  const QString ourName = student(number, u"姓名"_qs);
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.what);
    const OldImport::Preview fresh = preview(second);
    const OldImport::Result r = OldImport::write(c, fresh, cs.choices, options());
    EXPECT_EQ(student(number, u"姓名"_qs), cs.student.isEmpty() ? ourName : cs.student);
    EXPECT_EQ(student(u"20261213005"_qs, u"姓名"_qs), u"新来的学员"_qs);
    if (!cs.extra.isEmpty()) {
      EXPECT_EQ(student(cs.extra, u"姓名, 电话"_qs), u"改了名的学员|13900000000"_qs);
    }
    EXPECT_EQ(count(u"学员基本信息"_qs), 52 + 1 + (cs.extra.isEmpty() ? 0 : 1));
    EXPECT_EQ(db.row(QStringLiteral("SELECT round(培训费 * 100) FROM %1 WHERE 班次名称='2003秋季电脑班' ORDER BY %2")
                         .arg(db.table(u"开班计划"_qs), db.key())),
              cs.classFee);
    EXPECT_EQ(count(u"开班计划"_qs, u"班次名称='2003秋季电脑班（旧版）'"_qs), cs.renamedClass ? 1 : 0);
    EXPECT_EQ(student(u"20261213005"_qs, u"参加班次"_qs), cs.renamedClass ? u"2003秋季电脑班（旧版）"_qs : u"2003秋季电脑班"_qs);
    EXPECT_EQ(db.row(QStringLiteral("SELECT 日期, 计数 FROM %1").arg(db.table(u"记数"_qs))), cs.counter);
    // Undone: exactly what was here, but for the counter (a number once
    // handed out is never handed out again) and the batch's own record.
    const Import::Counts undone = Import::undo(c, r.batch);
    EXPECT_EQ(undone.value(u"学员基本信息"_qs).added, 1 + (cs.extra.isEmpty() ? 0 : 1));
    db.exec(QStringLiteral("UPDATE %1 SET 日期='20261213', 计数=3").arg(db.table(u"记数"_qs)));
    QString now = everything();
    QStringList lines = now.split(u'\n');
    lines.removeIf([](const QString &l) { return l.startsWith(u"导入批次:"_qs) || l.startsWith(u"导入行:"_qs); });
    QStringList was = before.split(u'\n');
    was.removeIf([](const QString &l) { return l.startsWith(u"导入批次:"_qs) || l.startsWith(u"导入行:"_qs); });
    EXPECT_EQ(lines, was);
  }
  EXPECT_EQ(count(u"操作日志"_qs, u"操作='撤销导入'"_qs), 4);
}

// The same file brought in again after keeping both: the students it gave
// new numbers and the class plan it kept as "（旧版）" (its students with
// it) are known from the earlier import, and nothing is added twice,
// whichever choice is made; nor is ours replaced by a row that is here.
TEST_P(ImportTest, ASecondImportOfTheSameFileAddsNothingTwice) {
  auto tables = schoolFile(40);
  const auto &st = OldSchool::table(tables, u"学员基本信息"_qs);
  const QString number = st.rows[12][0].s;
  const QString file = write(u"vindero.mdb"_qs, tables);
  // The desk's own rows of the same 编号 and 班次名称, other content.
  db.exec(QStringLiteral("INSERT INTO %1(班次名称, 培训费) VALUES('2003秋季电脑班', 999)").arg(db.table(u"开班计划"_qs)));
  db.exec(QStringLiteral("INSERT INTO %1(编号, 姓名) VALUES('%2', '前台录的学员')").arg(db.table(u"学员基本信息"_qs), number));
  OldImport::Choices both;
  both.all = Choice::Both;
  const OldImport::Result first = import(file, both);
  ASSERT_GT(first.counts.value(u"学员基本信息"_qs).renamed, 3); // the conflict beside ours, besides those without a number
  ASSERT_GT(count(u"学员基本信息"_qs, u"参加班次='2003秋季电脑班（旧版）'"_qs), 0);
  const qint64 keptClasses = count(u"开班计划"_qs, u"班次名称 LIKE '%（旧版%'"_qs); // the file has two of that name
  const QString afterFirst = everything();

  for (const Choice choice : {Choice::Both, Choice::Theirs, Choice::Ours}) {
    SCOPED_TRACE(OldImport::choiceText(choice).toStdString());
    const OldImport::Preview p = preview(file);
    ASSERT_TRUE(p.ok) << p.sentence.toStdString();
    EXPECT_EQ(p.line(OldTable::Students).added, 0);
    EXPECT_EQ(p.line(OldTable::Students).conflicts, 0);
    EXPECT_EQ(p.line(OldTable::Classes).added + p.line(OldTable::Classes).conflicts, 0);
    EXPECT_GT(p.line(OldTable::Students).earlier, 0);
    EXPECT_TRUE(p.line(OldTable::Classes).plan.contains(u"以前导入这个文件时改名保留的"_qs)) << p.line(OldTable::Classes).plan.toStdString();
    OldImport::Choices choices;
    choices.all = choice;
    const OldImport::Result again = OldImport::write(c, p, choices, options());
    EXPECT_EQ(again.counts.written(), 0) << again.counts.text().toStdString();
    EXPECT_EQ(count(u"开班计划"_qs, u"班次名称 LIKE '%（旧版%'"_qs), keptClasses);
    QStringList now = everything().split(u'\n'), was = afterFirst.split(u'\n');
    for (QStringList *l : {&now, &was}) // but for the batches themselves and the counter
      l->removeIf([](const QString &line) { return line.startsWith(u"导入批次:"_qs) || line.startsWith(u"导入行:"_qs); });
    EXPECT_EQ(now, was);
  }
  EXPECT_EQ(student(number, u"姓名"_qs), u"前台录的学员"_qs);
}

// Undo is refused, with the reason and the rows, once a later change
// touched what the import wrote: a row changed or removed, a payment taken
// for an added student (whom the database itself will not let go). Put
// right, it goes through; done once, it is not done again.
TEST_P(ImportTest, UndoIsRefusedOnceALaterChangeTouchedItsRows) {
  const auto tables = schoolFile(40);
  const OldImport::Result r = import(write(u"vindero.mdb"_qs, tables));
  const QString after = everything();
  auto refused = [&](const QString &words) {
    const QString state = everything();
    try {
      Import::undo(c, r.batch);
      ADD_FAILURE() << "undone";
    } catch (const EUserError &e) {
      EXPECT_TRUE(e.text().contains(words) && e.text().contains(u"没有改动"_qs)) << e.text().toStdString();
    }
    EXPECT_EQ(everything(), state);
  };
  const QString students = db.table(u"学员基本信息"_qs);
  db.exec(QStringLiteral("UPDATE %1 SET 电话='02500000000' WHERE 编号='20031205004'").arg(students));
  refused(u"学员 20031205004（赵六）：导入之后被修改过"_qs);
  db.exec(QStringLiteral("UPDATE %1 SET 电话='02583001234' WHERE 编号='20031205004'").arg(students));
  EXPECT_EQ(everything(), after);

  db.exec(QStringLiteral("INSERT INTO %1(收据号, 编号, 项目, 金额分, 作废) VALUES('202612130001', '20031205002', '培训费', 50000, 0)")
              .arg(db.table(u"缴费记录"_qs)));
  refused(u"学员 20031205002（Zhang Wei）：导入之后有了缴费记录"_qs);
  EXPECT_ANY_THROW(db.exec(QStringLiteral("DELETE FROM %1 WHERE 编号='20031205002'").arg(students)));
  db.exec(QStringLiteral("DELETE FROM %1").arg(db.table(u"缴费记录"_qs)));

  Import::undo(c, r.batch);
  EXPECT_EQ(count(u"学员基本信息"_qs) + count(u"开班计划"_qs) + count(u"学校列表"_qs) + count(u"支出"_qs), 0);
  try {
    Import::undo(c, r.batch);
    ADD_FAILURE() << "undone twice";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"撤销过了"_qs)) << e.text().toStdString();
  }
  EXPECT_EQ(count(u"操作日志"_qs, u"操作='撤销导入'"_qs), 1);

  // A row removed since cannot be put back as it was: refused for good.
  const OldImport::Result again = import(write(u"again.mdb"_qs, tables));
  db.exec(QStringLiteral("DELETE FROM %1 WHERE 支出项目='房租'").arg(db.table(u"支出"_qs)));
  db.exec(QStringLiteral("DELETE FROM %1 WHERE 学校='北京大学'").arg(db.table(u"学校列表"_qs)));
  try {
    Import::undo(c, again.batch);
    ADD_FAILURE() << "undone";
  } catch (const EUserError &e) {
    EXPECT_TRUE(e.text().contains(u"支出“房租”"_qs) && e.text().contains(u"学校“北京大学”：导入之后被删除了"_qs)) << e.text().toStdString();
  }
  EXPECT_EQ(count(u"导入批次"_qs, u"撤销时间 IS NULL"_qs), 1);
}

// 取消 (the progress answering no, or the flag) stops the write anywhere:
// nothing of it is left, on the file not a byte.
TEST_P(ImportTest, CancelLeavesNothingWritten) {
  const QString file = write(u"vindero.mdb"_qs, schoolFile(2500));
  import(write(u"small.mdb"_qs, schoolFile(10)));
  const QString before = everything();
  const QByteArray bytes = db.engine == Engine::SQLite ? bytesOf(db.path) : QByteArray();
  for (const qint64 at : {qint64(1), qint64(1500)}) {
    SCOPED_TRACE(at);
    const OldImport::Preview p = preview(file);
    ASSERT_TRUE(p.ok);
    OldImport::Options o = options();
    std::atomic<bool> cancel{false};
    o.cancel = &cancel;
    o.progress = [&](qint64 done, qint64) {
      if (done >= at)
        cancel = true;
      return true;
    };
    try {
      OldImport::write(c, p, {}, o);
      ADD_FAILURE() << "not cancelled";
    } catch (const EDatabaseError &e) {
      EXPECT_EQ(e.kind(), ErrorKind::Interrupted);
      EXPECT_TRUE(e.sentence().contains(u"没有改动"_qs)) << e.sentence().toStdString();
    }
    EXPECT_EQ(everything(), before);
    if (db.engine == Engine::SQLite) {
      EXPECT_EQ(bytesOf(db.path), bytes);
    }
  }
  EXPECT_EQ(Import::batches(c).size(), 1);
}

// A row the database itself refuses midway (here a unique index of the
// school's own on 姓名, which the preview does not know): the import stops
// with nothing of it left, the connection out of its transaction and still
// recording, and the same file goes in once the index is gone.
TEST_P(ImportTest, ARowTheDatabaseRefusesMidwayLeavesNothing) {
  const QString file = write(u"vindero.mdb"_qs, schoolFile(2500));
  const QString before = everything();
  const QStringList triggers = fileTriggers();
  db.exec(QStringLiteral("CREATE UNIQUE INDEX boom ON %1(姓名)").arg(db.table(u"学员基本信息"_qs)));
  const OldImport::Preview p = preview(file);
  ASSERT_TRUE(p.ok);
  EXPECT_THROW(OldImport::write(c, p, {}, options()), EDatabaseError);
  EXPECT_FALSE(c.inTransaction());
  EXPECT_EQ(fileTriggers(), triggers);
  EXPECT_EQ(Audit::watching(c), db.engine == Engine::SQLite); // a server records by itself
  EXPECT_EQ(everything(), before);
  EXPECT_TRUE(Import::batches(c).isEmpty());
  db.exec(db.engine == Engine::SQLite ? u"DROP INDEX boom"_qs : u"DROP INDEX tessaly.boom"_qs);
  const OldImport::Result r = import(file);
  EXPECT_EQ(r.counts.value(u"学员基本信息"_qs).added, 2512);
  EXPECT_EQ(Import::batches(c).size(), 1);
  // Recording again: a change after the import is in the record.
  Statement s(c, QStringLiteral("UPDATE %1 SET 电话 = '1' WHERE 编号 = '20031205001'").arg(c.baseTable(u"学员基本信息"_qs)));
  s.step();
  Audit::Filter one;
  one.key = u"20031205001"_qs;
  const QList<Audit::Entry> history = Audit::read(c, one);
  EXPECT_EQ(history.size(), 2);
}

// The write takes the students the preview kept; a file with more than it
// keeps (here partly kept, then dropped) is read again, to the same rows,
// counts and record.
TEST_P(ImportTest, AFileTooLargeToKeepIsReadAgainToTheSameEnd) {
  const QString file = write(u"vindero.mdb"_qs, schoolFile(60));
  auto students = [&] {
    QStringList cols;
    for (const QString &col : Schema::studentColumns())
      if (col != u"编号")
        cols << QStringLiteral("coalesce(CAST(%1 AS TEXT), '-')").arg(Connection::quoted(col));
    return db.list(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(cols.join(u" || '|' || "), db.table(u"学员基本信息"_qs)));
  };
  QStringList seen;
  QList<Import::Counts> counts;
  for (const qint64 keep : {qint64(25), qint64(200000)}) {
    SCOPED_TRACE(keep);
    OldImport::Options o = options();
    o.keepStudents = keep;
    const OldImport::Preview p = OldImport::preview(c, file, o);
    ASSERT_TRUE(p.ok) << p.sentence.toStdString();
    const OldImport::Result r = OldImport::write(c, p, {}, o);
    EXPECT_EQ(count(u"学员基本信息"_qs), 72);
    EXPECT_EQ(count(u"导入行"_qs, QStringLiteral("批次号=%1 AND 表名='学员基本信息'").arg(r.batch)), 72);
    seen << students().join(u'\n');
    counts << r.counts;
    Import::undo(c, r.batch);
    EXPECT_EQ(count(u"学员基本信息"_qs), 0);
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(counts[0].text(), counts[1].text());
}

// Importing is for 管理员: anyone else is refused by the program before
// anything is written; an undo likewise.
TEST_P(ImportTest, OnlyAnAdministratorImports) {
  const QString file = write(u"vindero.mdb"_qs, schoolFile(10));
  const OldImport::Result r = import(file);
  const QString before = everything();
  for (const Operators::Role role : {Operators::Role::Desk, Operators::Role::Finance}) {
    Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, role, false, 0, {}});
    const OldImport::Preview p = preview(file);
    ASSERT_TRUE(p.ok);
    try {
      OldImport::write(c, p, {Choice::Theirs, {}, {}}, options());
      ADD_FAILURE() << "imported";
    } catch (const EUserError &e) {
      EXPECT_EQ(e.text(), Operators::refusal(Operators::Action::Import));
    }
    EXPECT_THROW(Import::undo(c, r.batch), EUserError);
    EXPECT_EQ(everything(), before);
  }
}

// An old backup archive: its database read out and imported; the batch
// names the archive and the record. A record that is no Access file is
// told apart.
TEST_P(ImportTest, AnOldBackupArchiveIsImported) {
  const QString file = write(u"vindero.mdb"_qs, schoolFile(20));
  FileServices::setArchiveRegister(dir.filePath(u"marks"_qs));
  TBackupFile w;
  const QString notes = dir.filePath(u"说明.txt"_qs);
  writeBytes(notes, "notes");
  const QString archive = dir.filePath(u"旧备份.bck"_qs);
  ASSERT_TRUE(w.Backup({notes, file}, archive));
  auto recordOf = [](const QString &a, const QString &name) {
    ArchiveReader r(a);
    Restore::verify(r);
    return Restore::databaseRecord(r.entries(), name);
  };
  EXPECT_TRUE(OldImport::archiveHoldsAccessFile(archive, recordOf(archive, u"vindero.mdb"_qs)));
  EXPECT_FALSE(OldImport::archiveHoldsAccessFile(archive, recordOf(archive, u"说明.txt"_qs)));
  const OldImport::Preview p = preview(archive);
  ASSERT_TRUE(p.ok) << p.sentence.toStdString();
  EXPECT_TRUE(p.archiveRecord.contains(u"vindero.mdb"_qs));
  const OldImport::Result r = OldImport::write(c, p, {}, options());
  EXPECT_EQ(count(u"学员基本信息"_qs), 32);
  EXPECT_TRUE(Import::batches(c).first().source.contains(u"旧备份.bck"_qs));
  Q_UNUSED(r)

  // Today's own database in an archive is restored, not imported.
  const QString ours = dir.filePath(u"today.bck"_qs);
  const QString copy = dir.filePath(u"copy/vindero.mdb"_qs);
  Schema::createDatabase(copy);
  ASSERT_TRUE(w.Backup({copy}, ours));
  EXPECT_FALSE(OldImport::archiveHoldsAccessFile(ours, recordOf(ours, u"vindero.mdb"_qs)));
  const OldImport::Preview today = preview(ours);
  EXPECT_FALSE(today.ok);
  EXPECT_TRUE(today.sentence.contains(u"数据恢复"_qs)) << today.sentence.toStdString();
}

// Files that are no school's file, and a file with tables and columns the
// old program did not make as it does: refused, or taken as far as it can
// be, said in Chinese.
TEST_P(ImportTest, WhatCannotBeTakenIsSaid) {
  const QString notes = dir.filePath(u"notes.mdb"_qs);
  writeBytes(notes, "这不是数据库\n");
  const OldImport::Preview refused = preview(notes);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(isChinese(refused.sentence) && refused.sentence.contains(u"文本文件"_qs)) << refused.sentence.toStdString();
  EXPECT_THROW(OldImport::write(c, refused, {}, options()), EUserError);

  auto tables = schoolFile(20);
  OldSchool::dropTable(tables, u"支出"_qs);
  auto &st = OldSchool::table(tables, u"学员基本信息"_qs);
  OldSchool::renameColumn(st, u"住址"_qs, u"家庭住址"_qs);
  OldSchool::renameColumn(st, u"手机"_qs, u"移动电话"_qs);
  OldSchool::addColumn(st, {u"微信"_qs, JetWriter::Type::Text, 20}, text(u"wx"_qs));
  const OldImport::Preview p = preview(write(u"variant.mdb"_qs, tables));
  ASSERT_TRUE(p.ok) << p.sentence.toStdString();
  QStringList gaps;
  for (const OldFile::Gap &g : p.gaps)
    gaps << g.sentence;
  const QString said = gaps.join(u'\n');
  EXPECT_TRUE(said.contains(u"没有表“支出”"_qs)) << said.toStdString();
  EXPECT_TRUE(said.contains(u"“家庭住址”，按“住址”导入"_qs)) << said.toStdString();
  EXPECT_TRUE(said.contains(u"没有列“手机”"_qs)) << said.toStdString();
  EXPECT_TRUE(said.contains(u"“微信”是旧版程序没有的"_qs)) << said.toStdString();
  EXPECT_FALSE(p.line(OldTable::Expenses).present);
  OldImport::write(c, p, {}, options());
  EXPECT_EQ(student(u"20031205004"_qs, u"住址, coalesce(手机, '-')"_qs), u"南京市鼓楼区中山路1号|-"_qs);
  EXPECT_EQ(count(u"支出"_qs), 0);
}

// What the preview promises is what the import writes, or nothing is: a
// file with a table whose definition is damaged is refused before anything
// is counted, naming the table; a 支出 of which no column can be taken
// leaves its rows out in the preview as in the import.
TEST_P(ImportTest, ThePreviewPromisesWhatTheImportWrites) {
  const QString before = everything();
  auto damagedTables = schoolFile(20);
  const QString damaged = write(u"damaged.mdb"_qs, damagedTables);
  QByteArray bytes = bytesOf(damaged);
  const JetWriter::Definition ex = JetWriter::definitionOf(bytes, OldSchool::table(damagedTables, u"支出"_qs));
  ASSERT_GE(ex.page, 0);
  bytes[ex.names[0]] = char(bytes[ex.names[0]] ^ 0x02); // 支出项目's length two longer
  writeBytes(damaged, bytes);
  const OldImport::Preview refused = preview(damaged);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.sentence.contains(u"表“支出”的定义已损坏"_qs)) << refused.sentence.toStdString();
  EXPECT_THROW(OldImport::write(c, refused, {}, options()), EUserError);
  EXPECT_EQ(everything(), before);

  auto tables = schoolFile(20);
  auto &expenses = OldSchool::table(tables, u"支出"_qs);
  for (const char16_t *from : {u"支出项目", u"金额", u"日期", u"经手人"})
    OldSchool::renameColumn(expenses, QString::fromUtf16(from), QString::fromUtf16(from) + u"（旧）"_qs);
  const OldImport::Preview p = preview(write(u"odd.mdb"_qs, tables));
  ASSERT_TRUE(p.ok) << p.sentence.toStdString();
  const OldImport::TableLine &line = p.line(OldTable::Expenses);
  EXPECT_EQ(line.added, 0);
  EXPECT_EQ(line.leftOut, expenses.rows.size());
  EXPECT_TRUE(line.plan.contains(QStringLiteral("不导入 %1 笔").arg(expenses.rows.size()))) << line.plan.toStdString();
  const OldImport::Result r = OldImport::write(c, p, {}, options());
  for (const OldTable t : {OldTable::Students, OldTable::Classes, OldTable::Schools, OldTable::Expenses}) {
    SCOPED_TRACE(OldFile::oldTableName(t).toStdString());
    const Import::TableCounts n = r.counts.value(OldFile::oldTableName(t));
    EXPECT_EQ(n.added, p.line(t).added);
    EXPECT_EQ(n.leftOut, p.line(t).leftOut);
    EXPECT_EQ(count(OldFile::oldTableName(t)), p.line(t).added);
  }
}

// A student whose 备注 is damaged (its length cut) is named in the preview
// and left out, the others imported.
TEST_P(ImportTest, ARowWithADamagedRemarkIsNamedAndLeftOut) {
  const QString file = write(u"vindero.mdb"_qs, schoolFile(20));
  QByteArray bytes = bytesOf(file);
  const QVector<MemoField> memos = memoFields(bytes, false);
  ASSERT_FALSE(memos.isEmpty());
  qToLittleEndian<quint32>((memos[0].length - 30) | 0x40000000u, bytes.data() + memos[0].at);
  writeBytes(file, bytes);
  const OldImport::Preview p = preview(file);
  ASSERT_TRUE(p.ok) << p.sentence.toStdString();
  const OldImport::TableLine &students = p.line(OldTable::Students);
  EXPECT_EQ(students.leftOut, 1);
  EXPECT_EQ(students.added, students.rows - 1);
  EXPECT_TRUE(students.plan.contains(u"已损坏而不导入 1 位"_qs)) << students.plan.toStdString();
  EXPECT_TRUE(p.problems.join(u'\n').contains(u"备注已损坏"_qs)) << p.problems.join(u'\n').toStdString();
  const OldImport::Result r = OldImport::write(c, p, {}, options());
  EXPECT_EQ(r.counts.value(u"学员基本信息"_qs).leftOut, 1);
  EXPECT_EQ(count(u"学员基本信息"_qs), students.rows - 1);
}

// Rows of one table given with other columns each (a sheet's students,
// each with the fields it has): every row and its record right, and the
// undo takes them all back.
TEST_P(ImportTest, RowsWithDifferentColumnsAreRecordedAndUndone) {
  const QString students = u"学员基本信息"_qs;
  qint64 number = 0;
  {
    Import::Batch batch(c, Import::Kind::Spreadsheet, u"名单.xlsx"_qs);
    batch.add(students, {u"编号"_qs, u"姓名"_qs}, {batch.newStudentNumber(), u"张三"_qs});
    batch.add(students, {u"编号"_qs, u"姓名"_qs, u"电话"_qs, u"出生年月"_qs},
              {batch.newStudentNumber(), u"李四"_qs, u"13900139000"_qs, QDate(1990, 1, 2)});
    batch.add(students, {u"编号"_qs, u"电话"_qs}, {batch.newStudentNumber(), u"13700137000"_qs});
    batch.finish();
    number = batch.number();
  }
  EXPECT_EQ(student(u"20261213002"_qs, u"姓名 || '|' || 电话"_qs), u"李四|13900139000"_qs);
  EXPECT_EQ(count(students), 3);
  db.exec(QStringLiteral("UPDATE %1 SET 电话='1' WHERE 编号='20261213001'").arg(db.table(students)));
  EXPECT_THROW(Import::undo(c, number), EUserError); // the record knows what the row held
  db.exec(QStringLiteral("UPDATE %1 SET 电话=NULL WHERE 编号='20261213001'").arg(db.table(students)));
  Import::undo(c, number);
  EXPECT_EQ(count(students), 0);
}

// A database whose import was written by the version before, which kept
// each row three times (the table, 导入行 and the record, both as JSON
// objects, the record's entry of the import naming 导入批次): its record
// still reads row by row, once each, its undo takes exactly the rows back,
// and it backs up. The version before is made here from today's import.
TEST_P(ImportTest, AnImportOfTheVersionBeforeStillReadsUndoesAndBacksUp) {
  const OldImport::Result r = import(write(u"vindero.mdb"_qs, schoolFile(30)));
  const qint64 students = count(u"学员基本信息"_qs);
  ASSERT_GT(students, 30);
  const QString rows = db.table(u"导入行"_qs), log = db.table(u"操作日志"_qs);
  for (const QString &t : {u"学员基本信息"_qs, u"开班计划"_qs, u"学校列表"_qs, u"支出"_qs}) {
    const QString key = Audit::keyColumn(t).isEmpty() ? db.key() : Connection::quoted(Audit::keyColumn(t));
    QString object;
    if (db.engine == Engine::SQLite) {
      QStringList parts;
      for (const auto &col : c.tableColumns(t))
        parts << u'\'' + col.first + u'\'' << u"a."_qs + Connection::quoted(col.first);
      object = QStringLiteral("json_object(%1)").arg(parts.join(u", "));
    } else {
      object = u"(to_jsonb(a) - 'tessaly_key')::text"_qs;
    }
    db.exec(QStringLiteral("UPDATE %1 SET 修改后 = (SELECT %2 FROM %3 a WHERE a.%4 = %1.行), 键 = NULL WHERE 表名 = '%5'")
                .arg(rows, object, db.table(t), db.key(), t));
    db.exec(QStringLiteral("INSERT INTO %1(时间, 操作员, 电脑, 表名, 键, 操作, 修改后) SELECT '2026-12-13 09:30:00.000', 'root', 'desk', "
                           "'%2', CAST(a.%3 AS TEXT), '新增', %4 FROM %5 a ORDER BY a.%6")
                .arg(log, t, key, object, db.table(t), db.key()));
  }
  db.exec(QStringLiteral("UPDATE %1 SET 表名 = '导入批次' WHERE 操作 = '导入'").arg(log));
  EXPECT_EQ(count(u"导入行"_qs, u"修改后 LIKE '[%'"_qs), 0);

  Audit::Filter all;
  all.limit = 100000;
  const QList<Audit::Entry> entries = Audit::read(c, all);
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const Audit::Entry &e) { return e.table == u"学员基本信息"; }), students);
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const Audit::Entry &e) { return e.action == u"导入"; }), 1);
  Audit::Filter one;
  one.key = u"20031205001"_qs;
  ASSERT_EQ(Audit::read(c, one).size(), 1);
  EXPECT_TRUE(Audit::changeLines(Audit::read(c, one)[0]).contains(u"姓名：刘䶮"_qs));

  // It backs up: the file as an archive that verifies, a server as the file
  // that a backup archives, whose record reads the same.
  if (db.engine == Engine::SQLite) {
    FileServices::setArchiveRegister(dir.filePath(u"marks"_qs));
    TBackupFile w;
    const QString archive = dir.filePath(u"备份.bck"_qs);
    ASSERT_TRUE(w.Backup({db.path}, archive));
    ArchiveReader reader(archive);
    EXPECT_TRUE(Restore::verify(reader));
  } else {
    const QString snapshot = dir.filePath(u"snapshot.mdb"_qs);
    Transfer::serverToFile(c, snapshot);
    Connection file;
    Schema::openAndCheck(file, snapshot);
    EXPECT_EQ(Audit::read(file, one).size(), 1);
  }

  // And it is undone, exactly: the rows it added go, the record of the undo
  // reads row by row.
  const Import::Counts undone = Import::undo(c, r.batch);
  EXPECT_EQ(undone.value(u"学员基本信息"_qs).added, students);
  EXPECT_EQ(count(u"学员基本信息"_qs), 0);
  int deleted = 0;
  for (const Audit::Entry &e : Audit::read(c, all))
    deleted += e.table == u"学员基本信息" && e.action == u"删除";
  EXPECT_EQ(deleted, students);
}

// Today's import, undone: the undo takes back exactly the rows the batch
// kept, and its record reads row by row, field by field.
TEST_P(ImportTest, TheUndoReadsTheRowsKeptOnce) {
  auto tables = schoolFile(25);
  const OldImport::Result first = import(write(u"first.mdb"_qs, tables));
  const QString before = everything();
  OldSchool::table(tables, u"学员基本信息"_qs).rows[0][1] = text(u"改过的名字"_qs);
  const OldImport::Preview p = preview(write(u"second.mdb"_qs, tables));
  ASSERT_EQ(p.conflicts.size(), 1);
  OldImport::Choices theirs;
  theirs.all = Choice::Theirs;
  const OldImport::Result second = OldImport::write(c, p, theirs, options());
  EXPECT_EQ(second.counts.value(u"学员基本信息"_qs).replaced, 1);
  Audit::Filter one;
  one.key = u"20031205001"_qs;
  QList<Audit::Entry> history = Audit::read(c, one);
  ASSERT_EQ(history.size(), 2);
  EXPECT_EQ(history[0].action, u"修改"_qs);
  EXPECT_EQ(Audit::changeLines(history[0]), QStringList{u"姓名：刘䶮 → 改过的名字"_qs});
  Import::undo(c, second.batch);
  EXPECT_EQ(everything().split(u'\n').filter(u"学员基本信息:"_qs), before.split(u'\n').filter(u"学员基本信息:"_qs));
  history = Audit::read(c, one);
  ASSERT_EQ(history.size(), 3);
  EXPECT_EQ(Audit::changeLines(history[0]), QStringList{u"姓名：改过的名字 → 刘䶮"_qs});
  Q_UNUSED(first)
}

// The look-up by which an import finds our rows takes any text a name can
// hold: quotes, backslashes, line breaks, control characters, characters
// beyond the basic plane; each finds its own row and no other.
TEST_P(ImportTest, TheLookUpFindsEveryTextAsStored) {
  const QStringList names{u"a\"b"_qs, u"c\\d"_qs, u"e\nf"_qs, u"\tg"_qs, QStringLiteral("h\x01i"), u"刘䶮𠀀"_qs, u"]\",\""_qs};
  Statement add(c, QStringLiteral("INSERT INTO %1(编号, 姓名) VALUES(?, ?)").arg(c.baseTable(u"学员基本信息"_qs)));
  for (int i = 0; i < names.size(); ++i) {
    add.reset();
    add.bind(1, QStringLiteral("2026121300%1").arg(i));
    add.bind(2, names[i]);
    add.step();
  }
  const auto found = Import::lookUp(c, u"学员基本信息"_qs, u"姓名"_qs, names + QStringList{u"ab"_qs}, {u"编号"_qs});
  EXPECT_EQ(found.size(), names.size());
  for (int i = 0; i < names.size(); ++i) {
    ASSERT_EQ(found.value(names[i]).size(), 1) << i;
    EXPECT_EQ(found.value(names[i])[0].values, QVariantList{QStringLiteral("2026121300%1").arg(i)}) << i;
  }
}

// The file keeps no key beside an imported row: the record's key is read
// from the row itself, and the file's one index of 导入行 holds it (by
// batch, then by key). A file of the version before (the key beside every
// row, an index by batch and one by key) gets that index when it is opened
// and finds its rows and new ones alike; a row another program wrote that
// is no JSON stops nothing; a copy to a server carries each row's key.
using ImportFileTest = ImportTest;
TEST_P(ImportFileTest, TheKeyIsReadFromTheRowAndFoundThroughTheIndex) {
  import(write(u"vindero.mdb"_qs, schoolFile(30)));
  const QString indexes = u"SELECT group_concat(name) FROM sqlite_master WHERE type='index' AND tbl_name='导入行'"_qs;
  EXPECT_EQ(db.scalar(indexes).toString(), u"导入行_批次键"_qs);
  EXPECT_EQ(count(u"导入行"_qs, u"键 IS NOT NULL"_qs), 0);
  EXPECT_EQ(db.list(u"SELECT DISTINCT 表名 FROM 导入行 ORDER BY 1"_qs),
            (QStringList{u"学员基本信息"_qs, u"学校列表"_qs, u"开班计划"_qs, u"支出"_qs}));
  auto history = [&](const QString &key) {
    Audit::Filter f;
    f.key = key;
    QStringList l;
    for (const Audit::Entry &e : Audit::read(c, f))
      l << e.table + u' ' + e.key + u' ' + e.action;
    return l;
  };
  auto keyOfEachTable = [&] {
    return db.list(QStringLiteral("SELECT 表名 || ' ' || %1 FROM 导入行 WHERE 行 = (SELECT min(行) FROM 导入行 x WHERE x.表名 = 导入行.表名) "
                                  "ORDER BY 1").arg(Audit::importRowKey(c)));
  };
  const QStringList keys = keyOfEachTable();
  ASSERT_EQ(keys.size(), 4);
  EXPECT_EQ(keys[0], u"学员基本信息 20031205001"_qs);
  EXPECT_EQ(keys[3], u"支出 "_qs + db.scalar(u"SELECT min(行) FROM 导入行 WHERE 表名='支出'"_qs).toString()); // a row of its own
  EXPECT_EQ(history(u"20031205001"_qs), QStringList{u"学员基本信息 20031205001 新增"_qs});
  // The record's look-up by key goes through the index, batch by batch.
  QString plan;
  Statement explain(c, QStringLiteral("EXPLAIN QUERY PLAN SELECT 1 FROM 导入行 r WHERE r.批次号 IN (SELECT 批次号 FROM 导入批次) AND %1 = 'x'")
                           .arg(Audit::importRowKey(c, u"r."_qs)));
  while (explain.step())
    plan += explain.column(3).toString() + u'\n';
  EXPECT_TRUE(plan.contains(u"导入行_批次键 (批次号=? AND <expr>=?)"_qs)) << plan.toStdString();

  // As the version before kept it; and a row that is no JSON.
  db.exec(QStringLiteral("UPDATE 导入行 SET 键 = %1; DROP INDEX 导入行_批次键; CREATE INDEX 导入行_批次 ON 导入行(批次号); "
                         "CREATE INDEX 导入行_键 ON 导入行(键); INSERT INTO 导入行(批次号, 表名, 行, 修改后) VALUES(1, '学员基本信息', 999999, '{\"编号\": ');")
              .arg(Audit::importRowKey(c)));
  c.close();
  open(c);
  EXPECT_EQ(db.scalar(indexes).toString(), u"导入行_批次键"_qs);
  EXPECT_EQ(keyOfEachTable(), keys);
  EXPECT_EQ(history(u"20031205001"_qs), QStringList{u"学员基本信息 20031205001 新增"_qs});
  qint64 number = 0;
  {
    Import::Batch batch(c, Import::Kind::Spreadsheet, u"名单.xlsx"_qs);
    batch.add(u"学员基本信息"_qs, {u"编号"_qs, u"姓名"_qs}, {batch.newStudentNumber(), u"张三"_qs});
    batch.finish();
    number = batch.number();
  }
  EXPECT_EQ(count(u"导入行"_qs, u"键 IS NULL AND 批次号 = "_qs + QString::number(number)), 1);
  EXPECT_EQ(history(u"20261213001"_qs), QStringList{u"学员基本信息 20261213001 新增"_qs});
  EXPECT_EQ(history(u"20031205001"_qs), QStringList{u"学员基本信息 20031205001 新增"_qs});

  // Onto a server: each row with its key beside it, as the server keeps them.
  TempDb server{Engine::PostgreSQL};
  Connection there;
  server.open(there);
  Transfer::fileToServer(db.path, there, false);
  EXPECT_EQ(server.list(u"SELECT 表名 || ' ' || 行 FROM tessaly.\"导入行\" WHERE 键 IS NULL"_qs),
            QStringList{u"学员基本信息 999999"_qs});
  Audit::Filter f;
  f.key = u"20261213001"_qs;
  ASSERT_EQ(Audit::read(there, f).size(), 1);
  EXPECT_EQ(Audit::read(there, f)[0].action, u"新增"_qs);
}
INSTANTIATE_TEST_SUITE_P(File, ImportFileTest, ::testing::Values(Engine::SQLite));

INSTANTIATE_TEST_SUITE_P(Engines, ImportTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL));

// On a school's server the server itself holds the line: a 前台's own login
// cannot import or undo even when the program's check is passed by; a
// 管理员's can, and the record names who did it.
TEST(ImportServerRoles, TheServerRefusesAnyoneButAnAdministrator) {
  TempDb db(Engine::PostgreSQL, true);
  Operators::setCurrent(std::nullopt);
  {
    Connection owner;
    owner.openServer(db.school.owner);
    Operators::add(owner, {u"admin"_qs, u"王校长"_qs, Operators::Role::Admin, false, 0, {}}, u"admin-pass"_qs);
    Operators::add(owner, {u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}}, u"qt-pass1"_qs);
  }
  QTemporaryDir dir;
  FixedClock clock{kNow};
  const QString file = dir.filePath(u"vindero.mdb"_qs);
  OldSchool::write(file, OldSchool::school(20, 3));
  OldImport::Options o;
  o.reading = OldFiles::options();
  auto as = [&](const QString &login, const QString &password, Connection &c) {
    Schema::openServerAndCheck(c, Operators::serverConninfo(db.school.superuser, login, password));
  };
  auto count = [&](const QString &sql) { return db.scalar(sql).toLongLong(); };
  Connection desk;
  as(u"qt"_qs, u"qt-pass1"_qs, desk);
  const OldImport::Preview p = OldImport::preview(desk, file, o);
  ASSERT_TRUE(p.ok) << p.sentence.toStdString();
  EXPECT_THROW(OldImport::write(desk, p, {}, o), EUserError);
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"学员基本信息\""_qs), 0);
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"导入批次\""_qs), 0);

  Connection admin;
  as(u"admin"_qs, u"admin-pass"_qs, admin);
  const OldImport::Result r = OldImport::write(admin, OldImport::preview(admin, file, o), {}, o);
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"学员基本信息\""_qs), 32);
  EXPECT_EQ(db.row(u"SELECT 操作员, 操作员姓名 FROM tessaly.\"操作日志\" WHERE 操作='导入'"_qs), u"admin|王校长"_qs);
  EXPECT_EQ(db.row(u"SELECT 操作员 FROM tessaly.\"导入批次\""_qs), u"admin"_qs);
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"导入行\" WHERE 表名='学员基本信息' AND 修改前 IS NULL"_qs), 32);
  {
    Audit::Filter f;
    f.table = u"学员基本信息"_qs;
    int byAdmin = 0;
    for (const Audit::Entry &e : Audit::read(admin, f))
      byAdmin += e.who == u"admin" && e.action == u"新增";
    EXPECT_EQ(byAdmin, 32);
  }
  // Nobody below the server's owner writes an import's rows, nor its record:
  // not a 前台, and not a 管理员 either (the trigger alone keeps them).
  for (Connection *who : {&desk, &admin}) {
    EXPECT_THROW(who->exec(u"UPDATE tessaly.\"导入行\" SET 修改后 = '[]'"_qs), EDatabaseError);
    EXPECT_THROW(who->exec(u"DELETE FROM tessaly.\"导入行\""_qs), EDatabaseError);
    EXPECT_THROW(who->exec(u"INSERT INTO tessaly.\"导入行\"(批次号, 表名, 行) VALUES (9, '学员基本信息', 1)"_qs), EDatabaseError);
    EXPECT_THROW(who->exec(u"DELETE FROM tessaly.\"导入批次\""_qs), EDatabaseError);
    // An entry that would point at a batch this transaction did not make.
    EXPECT_THROW(Audit::event(*who, u"导入"_qs, u"导入行"_qs, QString::number(r.batch), u"x"_qs), EDatabaseError);
  }
  EXPECT_THROW(desk.exec(u"UPDATE tessaly.\"导入批次\" SET 统计 = ''"_qs), EDatabaseError);
  // Rows kept by an import without the record's entry: refused at commit.
  EXPECT_THROW(
      {
        Transaction tx(admin);
        admin.exec(u"INSERT INTO tessaly.\"导入批次\"(批次号, 时间, 操作员, 来源, 种类) VALUES (77, 'x', 'admin', 'x', 'x')"_qs);
        admin.exec(u"SELECT set_config('tessaly.batch', '77', true)"_qs);
        admin.exec(u"INSERT INTO tessaly.\"学校列表\"(学校) VALUES ('悄悄加的学校')"_qs);
        tx.commit();
      },
      EDatabaseError);
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"学校列表\" WHERE 学校 = '悄悄加的学校'"_qs), 0);
  EXPECT_THROW(Import::undo(desk, r.batch), EUserError);
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"学员基本信息\""_qs), 32);
  Import::undo(admin, r.batch);
  EXPECT_EQ(count(u"SELECT count(*) FROM tessaly.\"学员基本信息\""_qs), 0);
}

} // namespace
