#include "schema.h"

#include "audit.h"
#include "marksummary.h"

#include "connection.h"
#include "pinyin.h"

#include <QCryptographicHash>
#include <functional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <sqlite3.h>
#include <stdexcept>
#include <string_view>

namespace Schema {

namespace {
// Identifies our files among SQLite databases ("TESS").
const int kApplicationId = 0x54455353;

struct TableDef {
  const char16_t *name;
  std::initializer_list<std::pair<const char16_t *, const char16_t *>> columns;
};

// Column order matters: a tree node shows its row's first column, so the
// students' name comes first and the class plans' name does too.
const TableDef kTables[] = {
    {u"学员基本信息",
     {{u"姓名", u"TEXT"},
      {u"编号", u"TEXT"},
      {u"性别", u"TEXT"},
      {u"出生年月", u"DATE"},
      {u"教育程度", u"TEXT"},
      {u"毕业院校", u"TEXT"},
      {u"身份证号", u"TEXT"},
      {u"住址", u"TEXT"},
      {u"邮编", u"TEXT"},
      {u"电话", u"TEXT"},
      {u"手机", u"TEXT"},
      {u"备注", u"TEXT"},
      {u"是否自备资料", u"BOOLEAN"},
      {u"参加班次", u"TEXT"},
      {u"培训科目", u"TEXT"}}},
    {u"记数", {{u"日期", u"TEXT"}, {u"计数", u"INTEGER"}}},
    {u"学校列表", {{u"学校", u"TEXT"}}},
    {u"可选字段", {{u"字段名", u"TEXT"}}},
    {u"显示字段", {{u"字段名", u"TEXT"}}},
    {u"开班计划",
     {{u"班次名称", u"TEXT"},
      {u"开始时间", u"DATE"},
      {u"结束日期", u"DATE"},
      {u"结束时间", u"DATE"},
      {u"培训费", u"CURRENCY"},
      {u"资料费", u"CURRENCY"},
      {u"总人数", u"INTEGER"}}},
    {u"支出", {{u"支出项目", u"TEXT"}, {u"金额", u"CURRENCY"}, {u"日期", u"DATE"}, {u"经手人", u"TEXT"}}},
};

// Tables later versions added. A file or server database that lacks one
// gets it when it is opened; the seven above keep their shape.
// Payments hold money as whole fen (1/100 yuan) in an integer, so that no
// engine rounds a cent; a refund is a negative amount. A payment is never
// deleted: 作废 (1) takes it out of every sum and keeps it on the list.
const TableDef kAddedTables[] = {
    {u"缴费记录",
     {{u"收据号", u"TEXT"},
      {u"编号", u"TEXT"},
      {u"姓名", u"TEXT"},
      {u"参加班次", u"TEXT"},
      {u"项目", u"TEXT"},
      {u"金额分", u"INTEGER"},
      {u"收款方式", u"TEXT"},
      {u"经手人", u"TEXT"},
      {u"备注", u"TEXT"},
      {u"日期", u"DATE"},
      {u"时间", u"TEXT"},
      {u"作废", u"INTEGER"},
      {u"作废原因", u"TEXT"},
      {u"作废时间", u"TEXT"},
      {u"作废经手人", u"TEXT"}}},
    // Who may use the program when operators are on: passwords only as
    // Argon2id strings; 停用 keeps a person's history while locking them out;
    // wrong passwords in a row slow the next try down, across restarts.
    {u"操作员",
     {{u"登录名", u"TEXT"},
      {u"姓名", u"TEXT"},
      {u"角色", u"TEXT"},
      {u"密码", u"TEXT"},
      {u"停用", u"INTEGER"},
      {u"连续失败", u"INTEGER"},
      {u"最后失败", u"TEXT"}}},
    // Who changed what: every insert, change and delete of the school's
    // records (before and after as JSON), logins, backups and restores.
    {u"操作日志",
     {{u"时间", u"TEXT"},
      {u"操作员", u"TEXT"},
      {u"电脑", u"TEXT"},
      {u"表名", u"TEXT"},
      {u"键", u"TEXT"},
      {u"操作", u"TEXT"},
      {u"修改前", u"TEXT"},
      {u"修改后", u"TEXT"},
      // 操作员 is the login name; this is the display name beside it, as it
      // was at the time (two people of one name stay apart).
      {u"操作员姓名", u"TEXT"}}},
    {u"系统参数", {{u"名称", u"TEXT"}, {u"值", u"TEXT"}}},
    // Imports from outside (the old program's database, a spreadsheet):
    // one row a batch, with who ran it, from what, and what it did; and
    // every row it wrote (the table's own key, the row before, NULL for a
    // new one, and after, as JSON, and the key the record names it by), so
    // that it can be undone exactly; the record's entry of an import points
    // at them (audit.h).
    {u"导入批次",
     {{u"批次号", u"INTEGER"},
      {u"时间", u"TEXT"},
      {u"操作员", u"TEXT"},
      {u"来源", u"TEXT"},
      {u"种类", u"TEXT"},
      {u"统计", u"TEXT"},
      {u"撤销时间", u"TEXT"},
      {u"撤销人", u"TEXT"}}},
    {u"导入行",
     {{u"批次号", u"INTEGER"}, {u"表名", u"TEXT"}, {u"行", u"INTEGER"}, {u"修改前", u"TEXT"}, {u"修改后", u"TEXT"}, {u"键", u"TEXT"}}},
    // The teaching side: a class's subjects (what it teaches, how many
    // hours, by whom, whether it ends in an exam and its pass mark), the
    // school's teachers and rooms, the days it is closed, the lessons (each
    // with a number of its own that its marks keep, whatever is moved), and
    // who came to each (到, 迟到, 请假 or 缺勤), one row a student and lesson.
    {u"课程科目",
     {{u"班次名称", u"TEXT"},
      {u"科目", u"TEXT"},
      {u"课时", u"INTEGER"},
      {u"任课教师", u"TEXT"},
      {u"是否考试", u"INTEGER"},
      {u"及格分", u"INTEGER"},
      {u"顺序", u"INTEGER"},
      {u"评分方式", u"TEXT"}}},
    {u"教师", {{u"姓名", u"TEXT"}, {u"电话", u"TEXT"}, {u"备注", u"TEXT"}}},
    {u"教室", {{u"名称", u"TEXT"}, {u"座位数", u"INTEGER"}}},
    {u"停课日", {{u"日期", u"DATE"}, {u"原因", u"TEXT"}}},
    {u"课程",
     {{u"课号", u"INTEGER"},
      {u"班次名称", u"TEXT"},
      {u"日期", u"DATE"},
      {u"开始", u"TEXT"},
      {u"结束", u"TEXT"},
      {u"科目", u"TEXT"},
      {u"教师", u"TEXT"},
      {u"教室", u"TEXT"},
      {u"停课", u"INTEGER"},
      {u"停课原因", u"TEXT"}}},
    {u"考勤",
     {{u"课号", u"INTEGER"},
      {u"编号", u"TEXT"},
      {u"状态", u"TEXT"},
      {u"备注", u"TEXT"},
      {u"时间", u"TEXT"},
      {u"经手人", u"TEXT"}}},
    {u"成绩",
     {{u"班次名称", u"TEXT"},
      {u"科目", u"TEXT"},
      {u"编号", u"TEXT"},
      {u"补考", u"INTEGER"},
      {u"成绩", u"TEXT"},
      {u"时间", u"TEXT"},
      {u"经手人", u"TEXT"}}},
    {u"结业规则", {{u"班次名称", u"TEXT"}, {u"出勤率", u"INTEGER"}, {u"须及格", u"INTEGER"}, {u"须结清", u"INTEGER"}}},
    {u"证书",
     {{u"证书号", u"TEXT"},
      {u"年份", u"INTEGER"},
      {u"序号", u"INTEGER"},
      {u"编号", u"TEXT"},
      {u"姓名", u"TEXT"},
      {u"性别", u"TEXT"},
      {u"身份证号", u"TEXT"},
      {u"班次名称", u"TEXT"},
      {u"发证日期", u"DATE"},
      {u"发证人", u"TEXT"},
      {u"作废", u"INTEGER"},
      {u"作废原因", u"TEXT"},
      {u"作废人", u"TEXT"},
      {u"作废时间", u"TEXT"},
      {u"补发次数", u"INTEGER"}}},
    // A student's photo, one a 编号, apart from 学员基本信息 so that lists of
    // students never carry pictures: the JPEG as stored (scaled, a few tens
    // of KB), its size, its SHA-256 (摘要, which the record keeps in place
    // of the bytes), the file it came from, when and by whom.
    {u"学员照片",
     {{u"编号", u"TEXT"},
      {u"照片", u"BLOB"},
      {u"宽", u"INTEGER"},
      {u"高", u"INTEGER"},
      {u"字节", u"INTEGER"},
      {u"摘要", u"TEXT"},
      {u"来源", u"TEXT"},
      {u"时间", u"TEXT"},
      {u"经手人", u"TEXT"}}},
};

// An added table by its name (the additions below name theirs so).
const TableDef &addedTable(std::u16string_view name) {
  for (const TableDef &t : kAddedTables)
    if (name == t.name)
      return t;
  throw std::logic_error("no such added table");
}

// A receipt number is never given twice (the unique index is the last word
// when two programs race); a student's payments and a day's payments are
// read by index, and what each student paid is summed from the index alone. A student who has payments cannot be deleted, whoever
// tries: the engine itself refuses.
const std::initializer_list<const char16_t *> kPaymentFileDdl = {
    u"CREATE UNIQUE INDEX IF NOT EXISTS 缴费_收据号 ON 缴费记录(收据号)",
    u"CREATE INDEX IF NOT EXISTS 缴费_编号 ON 缴费记录(编号, 作废, 项目, 金额分)",
    u"CREATE INDEX IF NOT EXISTS 缴费_日期 ON 缴费记录(日期)",
    u"CREATE TRIGGER IF NOT EXISTS 缴费_学员不删 BEFORE DELETE ON 学员基本信息 "
    u"WHEN EXISTS (SELECT 1 FROM 缴费记录 WHERE 编号=OLD.编号) "
    u"BEGIN SELECT RAISE(ABORT, 'tessaly: student has payments'); END",
};
const std::initializer_list<const char16_t *> kPaymentServerDdl = {
    u"CREATE UNIQUE INDEX ON tessaly.\"缴费记录\" (\"收据号\")",
    u"CREATE INDEX ON tessaly.\"缴费记录\" (\"编号\", \"作废\", \"项目\", \"金额分\")",
    u"CREATE INDEX ON tessaly.\"缴费记录\" (\"日期\")",
    u"CREATE FUNCTION tessaly.student_keeps_payments() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    u"IF EXISTS (SELECT 1 FROM tessaly.\"缴费记录\" WHERE \"编号\"=OLD.\"编号\") THEN "
    u"RAISE EXCEPTION 'tessaly: student has payments' USING ERRCODE='restrict_violation'; END IF; "
    u"RETURN OLD; END $$",
    u"CREATE TRIGGER student_keeps_payments BEFORE DELETE ON tessaly.\"学员基本信息\" "
    u"FOR EACH ROW EXECUTE FUNCTION tessaly.student_keeps_payments()",
};

// The audit record is read by table and key (a student's history) and by
// time; on a server the server writes it itself, for any client.
const std::initializer_list<const char16_t *> kAuditFileDdl = {
    u"CREATE INDEX IF NOT EXISTS 日志_键 ON 操作日志(表名, 键, 时间)",
    u"CREATE INDEX IF NOT EXISTS 日志_时间 ON 操作日志(时间)",
};
const std::initializer_list<const char16_t *> kAuditServerDdl = {
    u"CREATE INDEX ON tessaly.\"操作日志\" (\"表名\", \"键\", \"时间\")",
    u"CREATE INDEX ON tessaly.\"操作日志\" (\"时间\")",
};

// An import's rows are read by batch; on a server the groups get what the
// owner may give as the tables are made (server-roles.sql gives the same).
// On the file one index serves both ways in (keepImportIndex).
const std::initializer_list<const char16_t *> kImportFileDdl = {
    u"CREATE UNIQUE INDEX IF NOT EXISTS 导入批次_批次号 ON 导入批次(批次号)",
};
const std::initializer_list<const char16_t *> kImportServerDdl = {
    u"CREATE UNIQUE INDEX ON tessaly.\"导入批次\" (\"批次号\")",
    u"CREATE INDEX ON tessaly.\"导入行\" (\"批次号\", \"表名\", \"行\")",
    u"DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN "
    u"GRANT SELECT ON tessaly.\"导入批次\", tessaly.\"导入行\", public.\"导入批次\", public.\"导入行\" "
    u"TO tessaly_admin, tessaly_finance, tessaly_desk; "
    // An import's rows are written by the server's own trigger alone, as the record is.
    u"GRANT INSERT, UPDATE ON tessaly.\"导入批次\" TO tessaly_admin; "
    u"GRANT USAGE ON ALL SEQUENCES IN SCHEMA tessaly TO tessaly_admin, tessaly_finance, tessaly_desk; END IF; END $$",
};

// A subject once a class, a teacher or a room of one name, a closed day
// once, a lesson's number once, a student's mark once a lesson; lessons are
// read by class and day and by day and time (today's timetable, a teacher
// or room booked twice), marks by lesson and by student.
const std::initializer_list<const char16_t *> kTeachingFileDdl[] = {
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 科目_班次 ON 课程科目(班次名称, 科目)"},
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 教师_姓名 ON 教师(姓名)"},
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 教室_名称 ON 教室(名称)"},
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 停课日_日期 ON 停课日(日期)"},
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 课程_课号 ON 课程(课号)", u"CREATE INDEX IF NOT EXISTS 课程_班次 ON 课程(班次名称, 日期, 开始)",
     u"CREATE INDEX IF NOT EXISTS 课程_日期 ON 课程(日期, 开始)"},
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 考勤_课号 ON 考勤(课号, 编号)", u"CREATE INDEX IF NOT EXISTS 考勤_编号 ON 考勤(编号, 课号)"},
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 成绩_科目 ON 成绩(班次名称, 科目, 编号, 补考)", u"CREATE INDEX IF NOT EXISTS 成绩_编号 ON 成绩(编号)"},
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 结业规则_班次 ON 结业规则(班次名称)"},
    // A number once; a year's serials once; found by number, 身份证号 and name.
    {u"CREATE UNIQUE INDEX IF NOT EXISTS 证书_证书号 ON 证书(证书号)", u"CREATE UNIQUE INDEX IF NOT EXISTS 证书_序号 ON 证书(年份, 序号)",
     u"CREATE INDEX IF NOT EXISTS 证书_身份证号 ON 证书(身份证号)", u"CREATE INDEX IF NOT EXISTS 证书_姓名 ON 证书(姓名)",
     u"CREATE INDEX IF NOT EXISTS 证书_学员 ON 证书(编号, 班次名称)",
     u"CREATE TRIGGER IF NOT EXISTS 证书_不改 BEFORE UPDATE ON 证书 WHEN OLD.证书号 IS NOT NEW.证书号 OR OLD.年份 IS NOT NEW.年份 "
     u"OR OLD.序号 IS NOT NEW.序号 OR OLD.编号 IS NOT NEW.编号 OR OLD.班次名称 IS NOT NEW.班次名称 "
     u"OR OLD.发证日期 IS NOT NEW.发证日期 OR (coalesce(OLD.作废, 0) <> 0 AND coalesce(NEW.作废, 0) = 0) "
     u"BEGIN SELECT RAISE(ABORT, 'tessaly: a certificate keeps its number'); END",
     Schema::kCertificateKept},
};
const std::initializer_list<const char16_t *> kTeachingServerDdl[] = {
    {u"CREATE UNIQUE INDEX ON tessaly.\"课程科目\" (\"班次名称\", \"科目\")"},
    {u"CREATE UNIQUE INDEX ON tessaly.\"教师\" (\"姓名\")"},
    {u"CREATE UNIQUE INDEX ON tessaly.\"教室\" (\"名称\")"},
    {u"CREATE UNIQUE INDEX ON tessaly.\"停课日\" (\"日期\")"},
    {u"CREATE UNIQUE INDEX ON tessaly.\"课程\" (\"课号\")", u"CREATE INDEX ON tessaly.\"课程\" (\"班次名称\", \"日期\", \"开始\")",
     u"CREATE INDEX ON tessaly.\"课程\" (\"日期\", \"开始\")"},
    {u"CREATE UNIQUE INDEX ON tessaly.\"考勤\" (\"课号\", \"编号\")", u"CREATE INDEX ON tessaly.\"考勤\" (\"编号\", \"课号\")",
     // Made after the roles were set up: the groups' rights as server-roles.sql gives them.
     u"DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN "
     u"GRANT SELECT ON tessaly.\"课程科目\", tessaly.\"教师\", tessaly.\"教室\", tessaly.\"停课日\", tessaly.\"课程\", "
     u"tessaly.\"考勤\", public.\"课程科目\", public.\"教师\", public.\"教室\", public.\"停课日\", public.\"课程\", "
     u"public.\"考勤\" TO tessaly_admin, tessaly_finance, tessaly_desk; "
     u"GRANT INSERT, UPDATE, DELETE ON tessaly.\"课程科目\", tessaly.\"教师\", tessaly.\"教室\", tessaly.\"停课日\", "
     u"tessaly.\"课程\" TO tessaly_admin; "
     u"GRANT INSERT, UPDATE ON tessaly.\"考勤\" TO tessaly_admin, tessaly_desk; END IF; END $$"},
    {u"CREATE UNIQUE INDEX ON tessaly.\"成绩\" (\"班次名称\", \"科目\", \"编号\", \"补考\")",
     u"CREATE INDEX ON tessaly.\"成绩\" (\"编号\")"},
    {u"CREATE UNIQUE INDEX ON tessaly.\"结业规则\" (\"班次名称\")",
     u"DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN "
     u"GRANT SELECT ON tessaly.\"成绩\", tessaly.\"结业规则\", public.\"成绩\", public.\"结业规则\" "
     u"TO tessaly_admin, tessaly_finance, tessaly_desk; "
     u"GRANT INSERT, UPDATE, DELETE ON tessaly.\"成绩\" TO tessaly_admin, tessaly_desk; "
     u"GRANT INSERT, UPDATE, DELETE ON tessaly.\"结业规则\" TO tessaly_admin; END IF; END $$"},
    {u"CREATE UNIQUE INDEX ON tessaly.\"证书\" (\"证书号\")", u"CREATE UNIQUE INDEX ON tessaly.\"证书\" (\"年份\", \"序号\")",
     u"CREATE INDEX ON tessaly.\"证书\" (\"身份证号\")", u"CREATE INDEX ON tessaly.\"证书\" (\"姓名\")",
     u"CREATE INDEX ON tessaly.\"证书\" (\"编号\", \"班次名称\")",
     u"DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN "
     u"GRANT SELECT ON tessaly.\"证书\", public.\"证书\" TO tessaly_admin, tessaly_finance, tessaly_desk; "
     u"GRANT INSERT, UPDATE ON tessaly.\"证书\" TO tessaly_admin; END IF; END $$"},
};

// A photo once a student, found by 编号; it goes with its student when the
// last row of that 编号 is deleted. On a server the groups get what the
// owner may give as the table is made (server-roles.sql gives the same):
// 管理员 and 前台 set and remove photos, 财务 reads.
const std::initializer_list<const char16_t *> kPhotoFileDdl = {
    u"CREATE UNIQUE INDEX IF NOT EXISTS 照片_编号 ON 学员照片(编号)",
    u"CREATE TRIGGER IF NOT EXISTS 照片_随学员删 AFTER DELETE ON 学员基本信息 "
    u"WHEN NOT EXISTS (SELECT 1 FROM 学员基本信息 WHERE 编号=OLD.编号) "
    u"BEGIN DELETE FROM 学员照片 WHERE 编号=OLD.编号; END",
};
const std::initializer_list<const char16_t *> kPhotoServerDdl = {
    u"CREATE UNIQUE INDEX ON tessaly.\"学员照片\" (\"编号\")",
    u"CREATE FUNCTION tessaly.photo_follows_student() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    u"SET search_path = pg_catalog, pg_temp AS $$ BEGIN "
    u"DELETE FROM tessaly.\"学员照片\" p WHERE p.\"编号\" IN (SELECT o.\"编号\" FROM old_rows o) "
    u"AND NOT EXISTS (SELECT 1 FROM tessaly.\"学员基本信息\" s WHERE s.\"编号\" = p.\"编号\"); RETURN NULL; END $$",
    u"CREATE TRIGGER photo_follows_student AFTER DELETE ON tessaly.\"学员基本信息\" REFERENCING OLD TABLE AS old_rows "
    u"FOR EACH STATEMENT EXECUTE FUNCTION tessaly.photo_follows_student()",
    u"DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'tessaly_admin') THEN "
    u"GRANT SELECT ON tessaly.\"学员照片\", public.\"学员照片\" TO tessaly_admin, tessaly_finance, tessaly_desk; "
    u"GRANT INSERT, UPDATE, DELETE ON tessaly.\"学员照片\" TO tessaly_admin, tessaly_desk; "
    u"GRANT USAGE ON ALL SEQUENCES IN SCHEMA tessaly TO tessaly_admin, tessaly_finance, tessaly_desk; END IF; END $$",
};

// Columns later versions added to tables of their own; a file made before
// gets them when it is opened (a server, from the program's functions).
struct AddedColumn {
  const char16_t *table, *column, *type;
};
const AddedColumn kAddedColumns[] = {
    {u"操作日志", u"操作员姓名", u"TEXT"},
    {u"课程科目", u"评分方式", u"TEXT"},
    {u"导入行", u"键", u"TEXT"},
};

// Each added table with what it needs beside it, in the order they are made.
struct Addition {
  const TableDef &table;
  std::initializer_list<const char16_t *> fileDdl, serverDdl;
};
const Addition kAdditions[] = {
    {kAddedTables[0], kPaymentFileDdl, kPaymentServerDdl},
    {kAddedTables[1], {}, {}},
    {kAddedTables[3], {}, {}},
    {kAddedTables[4], {}, {}},
    {kAddedTables[5], kImportFileDdl, kImportServerDdl},
    {kAddedTables[6], kTeachingFileDdl[0], kTeachingServerDdl[0]},
    {kAddedTables[7], kTeachingFileDdl[1], kTeachingServerDdl[1]},
    {kAddedTables[8], kTeachingFileDdl[2], kTeachingServerDdl[2]},
    {kAddedTables[9], kTeachingFileDdl[3], kTeachingServerDdl[3]},
    {kAddedTables[10], kTeachingFileDdl[4], kTeachingServerDdl[4]},
    {kAddedTables[11], kTeachingFileDdl[5], kTeachingServerDdl[5]},
    {kAddedTables[12], kTeachingFileDdl[6], kTeachingServerDdl[6]},
    {kAddedTables[13], kTeachingFileDdl[7], kTeachingServerDdl[7]},
    {kAddedTables[14], kTeachingFileDdl[8], kTeachingServerDdl[8]},
    {addedTable(u"学员照片"), kPhotoFileDdl, kPhotoServerDdl},
    // Last: its triggers watch the tables made before it.
    {kAddedTables[2], kAuditFileDdl, kAuditServerDdl},
};

// The class/student link is looked up on every change of class; numbers,
// names, telephones and identity numbers are what staff find students by,
// each by what it begins with (the find box).
const char16_t *kIndexes[] = {
    u"CREATE INDEX IF NOT EXISTS 学员_参加班次 ON 学员基本信息(参加班次)",
    u"CREATE INDEX IF NOT EXISTS 学员_姓名 ON 学员基本信息(姓名)",
    u"CREATE INDEX IF NOT EXISTS 学员_编号 ON 学员基本信息(编号)",
    u"CREATE INDEX IF NOT EXISTS 学员_身份证号 ON 学员基本信息(身份证号)",
    u"CREATE INDEX IF NOT EXISTS 学员_电话 ON 学员基本信息(电话)",
    u"CREATE INDEX IF NOT EXISTS 学员_手机 ON 学员基本信息(手机)",
};

// The find box's pinyin initials. 拼音首字母 holds each character's initial
// (and its initial as a surname where that differs), delivered with the
// program; 姓名首字母 every name's key, kept by the engine's own triggers,
// so that students written by other desks, by earlier versions of the
// program or by other tools are found as well. Neither is one of the
// school's records: transfers and restores leave them alone and they are
// made again from the names.
const char16_t *kFindFileDdl[] = {
    u"CREATE TABLE 拼音首字母 (字 TEXT PRIMARY KEY, 母 TEXT NOT NULL, 姓母 TEXT) WITHOUT ROWID",
    u"CREATE TABLE 姓名首字母 (首字母 TEXT NOT NULL, 姓名 TEXT NOT NULL, PRIMARY KEY (首字母, 姓名)) WITHOUT ROWID",
    u"CREATE INDEX 首字母_姓名 ON 姓名首字母(姓名)",
};

// A name's key in the file's own SQL (what Pinyin::key gives): any program
// that writes a student runs it, with nothing of ours loaded.
QString fileKeySql(const QString &n, bool surnameFirst) {
  QStringList parts;
  for (int i = 1; i <= Pinyin::kKeyChars; ++i) {
    const QString c = QStringLiteral("substr(%1,%2,1)").arg(n).arg(i);
    const QString letter = surnameFirst && i == 1 ? QStringLiteral("coalesce(姓母,母)") : QStringLiteral("母");
    parts << QStringLiteral("CASE WHEN length(%1)<%2 THEN '' WHEN unicode(%3) BETWEEN 97 AND 122 OR unicode(%3) BETWEEN 48 "
                            "AND 57 THEN %3 WHEN unicode(%3) BETWEEN 65 AND 90 THEN lower(%3) ELSE coalesce((SELECT %4 FROM "
                            "拼音首字母 WHERE 字=%3),'') END")
                 .arg(n)
                 .arg(i)
                 .arg(c, letter);
  }
  return parts.join(QStringLiteral(" || "));
}

QStringList fileFindTriggers() {
  const QString when = QStringLiteral("WHEN NEW.姓名 IS NOT NULL AND NEW.姓名<>'' AND NOT EXISTS "
                                      "(SELECT 1 FROM 姓名首字母 WHERE 姓名=NEW.姓名)");
  const QString body = QStringLiteral("BEGIN INSERT OR IGNORE INTO 姓名首字母(首字母, 姓名) VALUES(%1, NEW.姓名); "
                                      "INSERT OR IGNORE INTO 姓名首字母(首字母, 姓名) VALUES(%2, NEW.姓名); END")
                           .arg(fileKeySql(QStringLiteral("NEW.姓名"), false), fileKeySql(QStringLiteral("NEW.姓名"), true));
  return {QStringLiteral("CREATE TRIGGER 首字母_增 AFTER INSERT ON 学员基本信息 %1 %2").arg(when, body),
          QStringLiteral("CREATE TRIGGER 首字母_改 AFTER UPDATE OF 姓名 ON 学员基本信息 %1 %2").arg(when, body)};
}

// The file gets the find box's tables, the characters' initials and the
// key of every name it holds already.
void makeFileFind(Connection &c) {
  for (const char16_t *ddl : kFindFileDdl)
    c.exec(QString::fromUtf16(ddl));
  // Every character with its initial and its surname's (or a space) as one
  // JSON array, taken apart by the engine: one statement, not one a
  // character (a new file, an import's among them, waited for these).
  QString all;
  all.reserve(Pinyin::size() * 7 + 2);
  all += u'[';
  Pinyin::forEach([&all](char32_t ch, char initial, char surname) {
    all += all.size() > 1 ? QStringLiteral(",\"") : QStringLiteral("\"");
    all += QString::fromUcs4(&ch, 1);
    all += QLatin1Char(initial);
    all += QLatin1Char(surname ? surname : ' ');
    all += u'"';
  });
  all += u']';
  Statement s(c, QStringLiteral("INSERT INTO 拼音首字母(字, 母, 姓母) SELECT substr(value, 1, 1), substr(value, 2, 1), "
                                "nullif(substr(value, 3, 1), ' ') FROM json_each(?)"));
  s.bind(1, all);
  s.step();
  for (const QString &t : fileFindTriggers())
    c.exec(t);
  for (const bool surname : {false, true})
    c.exec(QStringLiteral("INSERT OR IGNORE INTO 姓名首字母(首字母, 姓名) SELECT %1, 姓名 FROM "
                          "(SELECT DISTINCT 姓名 FROM 学员基本信息 WHERE 姓名 IS NOT NULL AND 姓名<>'')")
               .arg(fileKeySql(QStringLiteral("姓名"), surname)));
}

void createFileTable(Connection &c, const TableDef &t) {
  QStringList cols;
  for (const auto &[name, type] : t.columns)
    cols << Connection::quoted(QString::fromUtf16(name)) + u' ' + QString::fromUtf16(type);
  c.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(Connection::quoted(QString::fromUtf16(t.name)), cols.join(u", ")));
}

QString checkHash(const QByteArray &salt) {
  return QString::fromLatin1(
      QCryptographicHash::hash(salt + QByteArray(kPassword), QCryptographicHash::Sha256).toHex());
}

} // namespace

// The file's one index of 导入行: by batch, and within it by the record's
// key of each row, read from the row itself (Audit::importRowKey), so the
// key is not kept a second time beside it. A batch's rows are found by its
// number; a row's history by its key in each batch in turn (a school makes
// a few imports, not thousands). A file made before, with an index by
// batch and one by the key kept beside the row, gets this one instead,
// once; the expression names the tables the file has, so a later version
// that adds a watched table makes it again. Lookups give the same rows
// without it: a file another program holds goes without it for now.
void keepImportIndex(Connection &c) {
  const QString wanted = QStringLiteral("CREATE INDEX 导入行_批次键 ON 导入行(批次号, %1)").arg(Audit::importRowKey(c));
  {
    Statement s(c, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='导入行' "
                                  "AND (name<>'导入行_批次键' OR sql<>?)"));
    s.bind(1, wanted);
    Statement have(c, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='导入行_批次键'"));
    if (s.step() && s.column(0).toInt() == 0 && have.step() && have.column(0).toInt() == 1)
      return;
  }
  try {
    Transaction tx(c);
    for (const char *old : {"导入行_批次", "导入行_键", "导入行_批次键"})
      c.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QString::fromUtf8(old)));
    c.exec(wanted);
    tx.commit();
  } catch (const EDatabaseError &e) {
    if (e.kind() != ErrorKind::Busy && e.kind() != ErrorKind::ReadOnly)
      throw;
  }
}

QString temporaryPathFor(const QString &path) {
  const QFileInfo fi(path);
  return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() +
         QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString defaultPath() { return QDir::home().filePath(QStringLiteral("Tessadb/vindero.mdb")); }

const QStringList &studentColumns() {
  static const QStringList cols = [] {
    QStringList l;
    for (const auto &c : kTables[0].columns)
      l << QString::fromUtf16(c.first);
    return l;
  }();
  return cols;
}

const QStringList &deliveredShownFields() {
  static const QStringList l{u"编号"_qs, u"姓名"_qs, u"性别"_qs, u"电话"_qs, u"参加班次"_qs};
  return l;
}

QStringList deliveredChoosableFields() {
  QStringList l;
  for (const QString &c : studentColumns())
    if (!deliveredShownFields().contains(c))
      l << c;
  return l;
}

void createDatabase(const QString &path) {
  const QFileInfo fi(path);
  if (fi.exists())
    throw EDatabaseError(QStringLiteral("无法创建数据库文件 %1：文件已存在").arg(QDir::toNativeSeparators(path)));
  if (!QDir().mkpath(fi.absolutePath()))
    throw EDatabaseError(QStringLiteral("无法创建数据库文件 %1：无法建立文件夹 %2")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(fi.absolutePath())));
  // Built under a temporary name and moved into place at the end, so that a
  // failure half-way never leaves a half-made file at the fixed path.
  const QString tmp = temporaryPathFor(path);
  try {
    {
      Connection c;
      c.create(tmp);
      Transaction tx(c);
      c.exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId));
      for (const TableDef &t : kTables)
        createFileTable(c, t);
      for (const char16_t *ix : kIndexes)
        c.exec(QString::fromUtf16(ix));
      for (const Addition &a : kAdditions) {
        createFileTable(c, a.table);
        for (const char16_t *ddl : a.fileDdl)
          c.exec(QString::fromUtf16(ddl));
      }
      makeFileFind(c);
      keepImportIndex(c);
      MarkSummary::ensure(c);
      c.exec(QStringLiteral("CREATE TABLE tessaly_access (salt TEXT NOT NULL, check_hash TEXT NOT NULL)"));
      QByteArray salt(16, '\0');
      QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
      Statement access(c, QStringLiteral("INSERT INTO tessaly_access VALUES(?,?)"));
      access.bind(1, QString::fromLatin1(salt.toHex()));
      access.bind(2, checkHash(salt.toHex()));
      access.step();
      for (const QString &f : deliveredShownFields()) {
        Statement s(c, QStringLiteral("INSERT INTO 显示字段(字段名) VALUES(?)"));
        s.bind(1, f);
        s.step();
      }
      for (const QString &f : deliveredChoosableFields()) {
        Statement s(c, QStringLiteral("INSERT INTO 可选字段(字段名) VALUES(?)"));
        s.bind(1, f);
        s.step();
      }
      tx.commit();
    }
    if (!QFile::rename(tmp, path))
      throw EDatabaseError(QStringLiteral("无法把新文件移到此处"));
  } catch (const EDatabaseError &e) {
    QFile::remove(tmp);
    QFile::remove(tmp + QStringLiteral("-journal"));
    if (e.message().startsWith(QStringLiteral("无法创建数据库文件")))
      throw;
    throw EDatabaseError(
        QStringLiteral("无法创建数据库文件 %1：%2").arg(QDir::toNativeSeparators(path), e.message()));
  }
}

bool ensureDatabase(const QString &path) {
  removeLeftovers(path);
  if (QFileInfo::exists(path))
    return false;
  createDatabase(path);
  return true;
}

namespace {
// A refusal found by the checks below (the engine's own failures arrive as
// EDatabaseError and are turned into reasons the same way).
struct Refusal {
  QString reason;
  ErrorKind kind = ErrorKind::General;
};

// A file from before a table was added gets it (with its indexes and
// guards), once, in one transaction: the program cannot work without it.
void addTables(Connection &c, const QStringList &tables) {
  const bool all = std::all_of(std::begin(kAdditions), std::end(kAdditions),
                               [&](const Addition &a) { return tables.contains(QString::fromUtf16(a.table.name)); });
  const bool find = tables.contains(QStringLiteral("姓名首字母"));
  if (all && find)
    return;
  Transaction tx(c);
  for (const Addition &a : kAdditions) {
    if (tables.contains(QString::fromUtf16(a.table.name)))
      continue;
    createFileTable(c, a.table);
    for (const char16_t *ddl : a.fileDdl)
      c.exec(QString::fromUtf16(ddl));
  }
  if (!find)
    makeFileFind(c);
  tx.commit();
}

// A file from before a column was added to one of the program's own
// tables gets it, once; the rows it already has leave it empty.
void addColumns(Connection &c, const QStringList &tables) {
  QList<const AddedColumn *> missing;
  for (const AddedColumn &a : kAddedColumns) {
    const QString table = QString::fromUtf16(a.table);
    if (!tables.contains(table))
      continue;
    bool have = false;
    for (const auto &col : c.tableColumns(table))
      have = have || col.first == QString::fromUtf16(a.column);
    if (!have)
      missing << &a;
  }
  if (missing.isEmpty())
    return;
  Transaction tx(c);
  for (const AddedColumn *a : missing)
    c.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
               .arg(Connection::quoted(QString::fromUtf16(a->table)), Connection::quoted(QString::fromUtf16(a->column)),
                    QString::fromUtf16(a->type)));
  tx.commit();
}

void checkFile(Connection &c, const QString &path) {
  if (sqlite3_db_readonly(c.handle(), "main") == 1)
    throw Refusal{QStringLiteral("文件只读，不能写入。"), ErrorKind::ReadOnly};
  // Every save writes a journal beside the file: a folder that cannot take
  // it would fail the first save, so it is found now.
  {
    QTemporaryFile probe(QFileInfo(path).absolutePath() + QStringLiteral("/.tessaly-probe-XXXXXX"));
    if (!probe.open())
      throw Refusal{QStringLiteral("它所在的文件夹 %1 不允许写入，而保存时要在那里建立临时文件。请让管理员给这个文件夹写入权限。")
                        .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath())),
                    ErrorKind::ReadOnly};
  }
  int appId = 0;
  {
    Statement s(c, QStringLiteral("PRAGMA application_id"));
    if (s.step())
      appId = s.column(0).toInt();
  }
  QStringList tables;
  {
    Statement s(c, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    while (s.step())
      tables << s.column(0).toString();
  }
  if (appId != kApplicationId || !tables.contains(u"tessaly_access"_qs))
    throw Refusal{QStringLiteral("不是本系统的数据库文件。")};
  bool passwordOk = false;
  {
    Statement s(c, QStringLiteral("SELECT salt, check_hash FROM tessaly_access"));
    if (s.step())
      passwordOk = checkHash(s.column(0).toString().toLatin1()) == s.column(1).toString();
  }
  if (!passwordOk)
    throw Refusal{QStringLiteral("数据库密码不正确。")};
  auto checkColumns = [&c](const TableDef &t) {
    const QString name = QString::fromUtf16(t.name);
    QStringList have;
    Statement s(c, QStringLiteral("PRAGMA table_info(%1)").arg(Connection::quoted(name)));
    while (s.step()) {
      const QString column = s.column(1).toString();
      have << column;
      // A column that must be filled, has no default and is not ours: every
      // new row would be refused. Such a file comes from another version.
      const bool ours = std::any_of(t.columns.begin(), t.columns.end(),
                                    [&](const auto &col) { return QString::fromUtf16(col.first) == column; });
      if (!ours && s.column(3).toInt() != 0 && s.column(4).isNull() && s.column(5).toInt() == 0)
        throw Refusal{QStringLiteral("表“%1”的字段“%2”必须填写，而本程序不认识这个字段：这个文件是由另一个版本的程序建立的。")
                          .arg(name, column)};
    }
    for (const auto &col : t.columns)
      if (!have.contains(QString::fromUtf16(col.first)))
        throw Refusal{QStringLiteral("表“%1”缺少字段“%2”。").arg(name, QString::fromUtf16(col.first))};
  };
  for (const TableDef &t : kTables) {
    if (!tables.contains(QString::fromUtf16(t.name)))
      throw Refusal{QStringLiteral("缺少表“%1”。").arg(QString::fromUtf16(t.name))};
    checkColumns(t);
  }
  addColumns(c, tables);
  for (const TableDef &t : kAddedTables)
    if (tables.contains(QString::fromUtf16(t.name)))
      checkColumns(t);
  addTables(c, tables);
  keepImportIndex(c);
  try {
    MarkSummary::ensure(c);
  } catch (const EDatabaseError &e) {
    // A file another program holds, or one opened only to be read, is
    // counted the next time it is opened for writing.
    if (e.kind() != ErrorKind::Busy && e.kind() != ErrorKind::ReadOnly)
      throw;
  }
  // Every post is its own committed transaction in a rollback journal, so a
  // copy of the file taken between posts is complete.
  c.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
  c.exec(QStringLiteral("PRAGMA synchronous=FULL"));
  // A file made by an earlier version lacks the indexes of later lookups
  // (the duplicate check by 身份证号, what was paid on each fee): they are
  // added once. Only indexes, never
  // a table or column; a file that is busy just goes without them for now.
  int indexes = 0, paidColumns = 0;
  {
    Statement s(c, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' AND name LIKE '学员_%'"));
    if (s.step())
      indexes = s.column(0).toInt();
    // What each student paid on each fee is summed from this index alone
    // once it holds 项目 too (an earlier version's had three columns).
    Statement p(c, QStringLiteral("SELECT count(*) FROM pragma_index_info('缴费_编号')"));
    if (p.step())
      paidColumns = p.column(0).toInt();
  }
  if (indexes >= int(std::size(kIndexes)) && paidColumns == 4)
    return;
  try {
    Transaction tx(c);
    for (const char16_t *ix : kIndexes)
      c.exec(QString::fromUtf16(ix));
    if (paidColumns != 4) {
      c.exec(QStringLiteral("DROP INDEX IF EXISTS 缴费_编号"));
      c.exec(QString::fromUtf16(kPaymentFileDdl.begin()[1]));
    }
    tx.commit();
  } catch (const EDatabaseError &e) {
    if (e.kind() != ErrorKind::Busy && e.kind() != ErrorKind::ReadOnly)
      throw;
  }
}

EDatabaseError refusal(const QString &path, const QString &reason, ErrorKind kind, const QString &detail = {}) {
  return EDatabaseError(kind, QStringLiteral("无法打开数据库文件 %1：%2").arg(QDir::toNativeSeparators(path), reason),
                        detail);
}
} // namespace

void openAndCheck(Connection &c, const QString &path) {
  if (!QFileInfo::exists(path))
    throw refusal(path, QStringLiteral("文件不存在。"), ErrorKind::CantOpen);
  try {
    c.open(path);
    checkFile(c, path);
  } catch (const Refusal &r) {
    c.close();
    throw refusal(path, r.reason, r.kind);
  } catch (const EDatabaseError &e) {
    c.close();
    throw refusal(path, EngineErrors::reasonFor(e.kind(), e.detail()), e.kind(), e.detail());
  }
}

void removeLeftovers(const QString &path) {
  // A first start that was killed half-way leaves its temporary file (and
  // journal) beside the database; one older than a minute is no longer being
  // made by anybody.
  const QFileInfo fi(path);
  const QRegularExpression ours(u"^\\."_qs + QRegularExpression::escape(fi.fileName()) +
                                u"\\.[0-9a-f]{8}\\.tmp(-journal)?$"_qs);
  const QDir dir(fi.absolutePath());
  for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
    if (ours.match(f.fileName()).hasMatch() && f.lastModified().secsTo(QDateTime::currentDateTime()) > 60)
      QFile::remove(f.absoluteFilePath());
}

QStringList tableNames() {
  QStringList l;
  for (const TableDef &t : kTables)
    l << QString::fromUtf16(t.name);
  for (const TableDef &t : kAddedTables)
    l << QString::fromUtf16(t.name);
  return l;
}

QStringList columnNames(const QString &table) {
  QStringList l;
  auto look = [&](const TableDef &t) {
    if (l.isEmpty() && table == QString::fromUtf16(t.name))
      for (const auto &col : t.columns)
        l << QString::fromUtf16(col.first);
  };
  for (const TableDef &t : kTables)
    look(t);
  for (const TableDef &t : kAddedTables)
    look(t);
  return l;
}

bool serviceDefined() {
  QString file = qEnvironmentVariable("PGSERVICEFILE");
  if (file.isEmpty())
    file = QDir::home().filePath(QStringLiteral(".pg_service.conf"));
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  static const QRegularExpression section(QStringLiteral(R"(^\s*\[\s*tessaly\s*\]\s*$)"));
  while (!f.atEnd())
    if (section.match(QString::fromUtf8(f.readLine()).trimmed()).hasMatch())
      return true;
  return false;
}

Location defaultLocation() {
  if (serviceDefined())
    return Location::onServer(QStringLiteral("service=") + QString::fromLatin1(kService));
  return Location::file(defaultPath());
}

namespace {
QString serverType(const QString &declared) {
  if (declared == u"DATE")
    return QStringLiteral("date");
  if (declared == u"BOOLEAN")
    return QStringLiteral("boolean");
  if (declared == u"INTEGER")
    return QStringLiteral("integer");
  if (declared == u"CURRENCY")
    return QStringLiteral("numeric(19,4)");
  if (declared == u"BLOB")
    return QStringLiteral("bytea");
  return QStringLiteral("text");
}

EDatabaseError serverRefusal(const Connection &c, const QString &reason, ErrorKind kind = ErrorKind::General,
                             const QString &detail = {}) {
  return EDatabaseError(kind, QStringLiteral("无法使用%1上的数据库：%2").arg(c.describe(), reason), detail);
}
} // namespace

namespace {
void createServerTable(Connection &c, const TableDef &t) {
  const QString name = QString::fromUtf16(t.name);
  QStringList cols, plain;
  for (const auto &[column, type] : t.columns) {
    cols << Connection::quoted(QString::fromUtf16(column)) + u' ' + serverType(QString::fromUtf16(type));
    plain << Connection::quoted(QString::fromUtf16(column));
  }
  // Table order is kept by a key of the server's own; the view by the
  // table's name, which queries and reports read, leaves it out.
  c.exec(QStringLiteral("CREATE TABLE tessaly.%1 (tessaly_key bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, %2)")
             .arg(Connection::quoted(name), cols.join(u", ")));
  c.exec(QStringLiteral("CREATE VIEW public.%1 AS SELECT %2 FROM tessaly.%1").arg(Connection::quoted(name), plain.join(u", ")));
}

// The added tables a server database lacks; returns what it made.
QStringList addServerTables(Connection &c) {
  QStringList made;
  for (const Addition &a : kAdditions) {
    const QString name = QString::fromUtf16(a.table.name);
    if (!c.tableColumns(name).isEmpty())
      continue;
    createServerTable(c, a.table);
    for (const char16_t *ddl : a.serverDdl)
      c.exec(QString::fromUtf16(ddl));
    made << name;
  }
  return made;
}

// A database made by an earlier version lacks the program's functions
// (the record written only by them) or a column added since.
bool serverLacksFunctions(Connection &c) {
  Statement s(c, QStringLiteral(
                     "SELECT to_regprocedure('tessaly.login_succeeded()') IS NULL "
                     "OR to_regprocedure('tessaly.restore_clear(text)') IS NULL "
                     "OR to_regprocedure('tessaly.key_stays()') IS NULL "
                     "OR to_regprocedure('tessaly.lessons_summed()') IS NULL OR to_regclass('tessaly.\"缺勤连续\"') IS NULL "
                     "OR NOT EXISTS (SELECT 1 FROM information_schema.columns WHERE table_schema='public' AND table_name='课程科目' "
                     "AND column_name='评分方式') "
                     "OR to_regprocedure('tessaly.certificate_stays()') IS NULL "
                     "OR NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'audit_insert' AND tgrelid = to_regclass('tessaly.\"学员照片\"')) "
                     "OR NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'audit_insert' AND tgrelid = to_regclass('tessaly.\"课程\"')) "
                     "OR to_regprocedure('tessaly.school_name()') IS NULL OR NOT EXISTS ("
                     "SELECT 1 FROM information_schema.columns WHERE table_schema='tessaly' AND table_name='操作日志' "
                     "AND column_name='操作员姓名') OR NOT coalesce((SELECT prosecdef FROM pg_proc WHERE oid = "
                     "to_regprocedure('tessaly.audit()')), false) OR NOT EXISTS (SELECT 1 FROM pg_trigger WHERE "
                     "tgname = 'audit_insert' AND tgrelid = to_regclass('tessaly.\"学员基本信息\"')) "
                     // An event this version records that an earlier one's function refuses.
                     "OR NOT coalesce((SELECT prosrc LIKE '%学校信息%' FROM pg_proc WHERE oid = "
                     "to_regprocedure('tessaly.record_event(text,text,text,text)')), false) "
                     // An import's rows kept once, by the trigger (the record points at them).
                     "OR NOT coalesce((SELECT prosrc LIKE '%tessaly.batch%' FROM pg_proc WHERE oid = "
                     "to_regprocedure('tessaly.audit()')), false)"));
  s.step();
  return s.column(0).toBool();
}

bool serverLacksTables(Connection &c) {
  return std::any_of(std::begin(kAdditions), std::end(kAdditions),
                     [&](const Addition &a) { return c.tableColumns(QString::fromUtf16(a.table.name)).isEmpty(); });
}
} // namespace

namespace {
// The find box on a server: the same two tables, and indexes that read
// what a number, name, telephone or identity number begins with in code
// point order whatever the database's collation. A statement-level trigger
// keeps the names' keys, once for a whole copy of many rows; it runs with
// the owner's rights, so the desks need no right to write the keys.
const char16_t *kFindServerDdl[] = {
    u"CREATE TABLE tessaly.\"拼音首字母\" (\"字\" text PRIMARY KEY, \"母\" text NOT NULL, \"姓母\" text)",
    u"CREATE TABLE tessaly.\"姓名首字母\" (\"首字母\" text COLLATE \"C\" NOT NULL, \"姓名\" text COLLATE \"C\" NOT NULL, "
    u"PRIMARY KEY (\"首字母\", \"姓名\"))",
    u"CREATE INDEX ON tessaly.\"姓名首字母\" (\"姓名\")",
    u"CREATE INDEX IF NOT EXISTS \"学员_编号_c\" ON tessaly.\"学员基本信息\" (\"编号\" COLLATE \"C\")",
    u"CREATE INDEX IF NOT EXISTS \"学员_姓名_c\" ON tessaly.\"学员基本信息\" (\"姓名\" COLLATE \"C\")",
    u"CREATE INDEX IF NOT EXISTS \"学员_电话_c\" ON tessaly.\"学员基本信息\" (\"电话\" COLLATE \"C\")",
    u"CREATE INDEX IF NOT EXISTS \"学员_手机_c\" ON tessaly.\"学员基本信息\" (\"手机\" COLLATE \"C\")",
    u"CREATE INDEX IF NOT EXISTS \"学员_身份证号_c\" ON tessaly.\"学员基本信息\" (\"身份证号\" COLLATE \"C\")",
    // What Pinyin::key gives, in the server's SQL: a name's keys read
    // first as any word and then with its surname read as a surname, both
    // in one pass with one look-up a character (an import brings tens of
    // thousands of new names at once).
    u"CREATE FUNCTION tessaly.name_keys(n text) RETURNS text[] LANGUAGE plpgsql STABLE "
    u"SET search_path = pg_catalog, tessaly AS $$ "
    u"DECLARE k1 text := ''; k2 text := ''; c text; m text; s text; "
    u"BEGIN FOR i IN 1 .. least(char_length(n), 12) LOOP c := substr(n, i, 1); "
    u"IF ascii(c) BETWEEN 97 AND 122 OR ascii(c) BETWEEN 48 AND 57 THEN k1 := k1 || c; k2 := k2 || c; "
    u"ELSIF ascii(c) BETWEEN 65 AND 90 THEN k1 := k1 || chr(ascii(c) + 32); k2 := k2 || chr(ascii(c) + 32); "
    u"ELSE m := NULL; s := NULL; "
    u"SELECT x.\"母\", x.\"姓母\" INTO m, s FROM tessaly.\"拼音首字母\" x WHERE x.\"字\" = c; "
    u"k1 := k1 || coalesce(m, ''); k2 := k2 || coalesce(CASE WHEN i = 1 THEN coalesce(s, m) ELSE m END, ''); "
    u"END IF; END LOOP; RETURN ARRAY[k1, k2]; END $$",
    u"CREATE FUNCTION tessaly.keep_name_keys() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
    u"SET search_path = pg_catalog, tessaly AS $$ BEGIN "
    u"INSERT INTO tessaly.\"姓名首字母\"(\"首字母\", \"姓名\") "
    u"SELECT DISTINCT k, d.n FROM (SELECT DISTINCT \"姓名\" AS n FROM new_rows WHERE \"姓名\" <> '') d "
    u"CROSS JOIN LATERAL unnest(tessaly.name_keys(d.n)) v(k) "
    u"WHERE NOT EXISTS (SELECT 1 FROM tessaly.\"姓名首字母\" x WHERE x.\"姓名\" = d.n COLLATE \"C\") "
    u"ON CONFLICT DO NOTHING; RETURN NULL; END $$",
    u"CREATE TRIGGER keep_name_keys_ins AFTER INSERT ON tessaly.\"学员基本信息\" REFERENCING NEW TABLE AS new_rows "
    u"FOR EACH STATEMENT EXECUTE FUNCTION tessaly.keep_name_keys()",
    u"CREATE TRIGGER keep_name_keys_upd AFTER UPDATE ON tessaly.\"学员基本信息\" REFERENCING NEW TABLE AS new_rows "
    u"FOR EACH STATEMENT EXECUTE FUNCTION tessaly.keep_name_keys()",
    // The desks read the keys; on a server set up for operators the groups
    // exist already (server-roles.sql grants the same when it runs).
    u"DO $$ BEGIN IF (SELECT count(*) FROM pg_roles WHERE rolname IN ('tessaly_admin', 'tessaly_finance', "
    u"'tessaly_desk')) = 3 THEN GRANT SELECT ON tessaly.\"拼音首字母\", tessaly.\"姓名首字母\" TO tessaly_admin, "
    u"tessaly_finance, tessaly_desk; END IF; END $$",
};

bool serverLacksFind(Connection &c) {
  Statement s(c, QStringLiteral("SELECT to_regclass('tessaly.\"姓名首字母\"') IS NULL"));
  s.step();
  return s.column(0).toBool();
}

void makeServerFind(Connection &c) {
  for (const char16_t *ddl : kFindServerDdl)
    c.exec(QString::fromUtf16(ddl));
  QList<std::tuple<QString, QString, QVariant>> rows;
  rows.reserve(Pinyin::size());
  Pinyin::forEach([&rows](char32_t ch, char initial, char surname) {
    rows.append({QString::fromUcs4(&ch, 1), QString(QLatin1Char(initial)),
                 surname ? QVariant(QString(QLatin1Char(surname))) : QVariant()});
  });
  qsizetype at = 0;
  c.copyIn(QStringLiteral("拼音首字母"), {{u"字"_qs, u"TEXT"_qs}, {u"母"_qs, u"TEXT"_qs}, {u"姓母"_qs, u"TEXT"_qs}},
           [&](QVariantList &values) {
             if (at == rows.size())
               return false;
             const auto &[ch, initial, surname] = rows[at++];
             values << ch << initial << surname;
             return true;
           });
  c.exec(QStringLiteral("INSERT INTO tessaly.\"姓名首字母\"(\"首字母\", \"姓名\") SELECT DISTINCT k, d.n FROM "
                        "(SELECT DISTINCT \"姓名\" AS n FROM tessaly.\"学员基本信息\" WHERE \"姓名\" <> '') d "
                        "CROSS JOIN LATERAL unnest(tessaly.name_keys(d.n)) v(k) "
                        "ON CONFLICT DO NOTHING"));
}
} // namespace

void createServerDatabase(Connection &c) {
  Transaction tx(c);
  c.exec(QStringLiteral("CREATE SCHEMA tessaly"));
  c.exec(QStringLiteral("CREATE TABLE tessaly.tessaly_info (program text NOT NULL, version integer NOT NULL)"));
  c.exec(QStringLiteral("INSERT INTO tessaly.tessaly_info VALUES ('CorvaneTessaly', 1)"));
  for (const TableDef &t : kTables)
    createServerTable(c, t);
  for (const char *column : {"参加班次", "姓名", "编号", "身份证号"})
    c.exec(QStringLiteral("CREATE INDEX ON tessaly.\"学员基本信息\" (%1)").arg(Connection::quoted(QString::fromUtf8(column))));
  addServerTables(c);
  makeServerFind(c);
  c.exec(QString::fromUtf8(serverFunctionsSql()));
  for (const QString &f : deliveredShownFields()) {
    Statement s(c, QStringLiteral("INSERT INTO tessaly.\"显示字段\"(\"字段名\") VALUES(?)"));
    s.bind(1, f);
    s.step();
  }
  for (const QString &f : deliveredChoosableFields()) {
    Statement s(c, QStringLiteral("INSERT INTO tessaly.\"可选字段\"(\"字段名\") VALUES(?)"));
    s.bind(1, f);
    s.step();
  }
  tx.commit();
}

namespace {
// The advisory lock under which an empty database gets its tables ("TESS").
constexpr qint64 kCreateLock = 0x54455353;
} // namespace

bool openServerAndCheck(Connection &c, const QString &conninfo) {
  c.openServer(conninfo);
  try {
    auto count = [&c](const QString &sql, const QVariant &arg = {}) {
      Statement s(c, sql);
      if (arg.isValid())
        s.bind(1, arg);
      s.step();
      return s.column(0).toLongLong();
    };
    auto ours = [&] {
      return count(QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                  "WHERE table_schema='tessaly' AND table_name='tessaly_info'")) > 0;
    };
    if (!ours()) {
      // Two desks started at the same moment on an empty database: the
      // tables are made once, by whichever comes first, under a lock of the
      // database's own; the other waits for it and then finds them made.
      Transaction tx(c);
      c.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kCreateLock));
      if (!ours()) {
        const qint64 tables = count(QStringLiteral("SELECT count(*) FROM information_schema.tables "
                                                   "WHERE table_schema NOT IN ('pg_catalog','information_schema')"));
        if (tables > 0 ||
            count(QStringLiteral("SELECT count(*) FROM information_schema.schemata WHERE schema_name='tessaly'")) > 0)
          throw serverRefusal(c, QStringLiteral("这个数据库里已经有别的表，不是本系统的数据库。"));
        createServerDatabase(c);
        tx.commit();
        return true;
      }
      tx.commit();
    }
    // A database made by an earlier version: what was added since (tables,
    // then the program's functions) is made once, under the same lock as the
    // tables, by the first desk of the owner that opens it.
    const auto upgrade = [&](const std::function<bool()> &lacking, const std::function<void()> &make, const QString &refusal) {
      if (!lacking())
        return;
      Transaction tx(c);
      c.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kCreateLock));
      if (lacking()) {
        try {
          make();
        } catch (const EDatabaseError &e) {
          throw serverRefusal(c, refusal.arg(e.sentence()), e.kind(), e.detail());
        }
      }
      tx.commit();
    };
    upgrade([&] { return serverLacksTables(c); }, [&] { addServerTables(c); },
            QStringLiteral("数据库里还缺少新版本的表（如缴费记录、操作日志、导入批次），而这个帐户无权建立它们（%1）。"
                           "请数据库的所有者用本程序连接一次，表会自动建立。"));
    upgrade([&] { return serverLacksFunctions(c); }, [&] { c.exec(QString::fromUtf8(serverFunctionsSql())); },
            QStringLiteral("数据库是由本程序的较早版本建立的，需要更新，而这个帐户无权更新它（%1）。"
                           "请数据库管理员运行一次 server-roles.sql（见说明书），或由数据库的所有者用本程序连接一次。"));
    // The find box's keys, from an earlier version: made by the owner's
    // first connection like the tables above. A desk without the right to
    // make them still works; its find box then goes without initials.
    if (serverLacksFind(c)) {
      try {
        Transaction tx(c);
        c.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kCreateLock));
        if (serverLacksFind(c))
          makeServerFind(c);
        tx.commit();
      } catch (const EDatabaseError &e) {
        if (e.kind() != ErrorKind::Permission)
          throw;
      }
    }
    auto checkTable = [&](const TableDef &t) {
      const QString name = QString::fromUtf16(t.name);
      const auto have = c.tableColumns(name);
      if (have.isEmpty() || count(QStringLiteral("SELECT count(*) FROM information_schema.views "
                                                 "WHERE table_schema='public' AND table_name=?"), name) == 0)
        throw serverRefusal(c, QStringLiteral("缺少表“%1”。").arg(name));
      QStringList names;
      for (const auto &col : have)
        names << col.first;
      for (const auto &col : t.columns)
        if (!names.contains(QString::fromUtf16(col.first)))
          throw serverRefusal(c, QStringLiteral("表“%1”缺少字段“%2”。").arg(name, QString::fromUtf16(col.first)));
      Statement must(c, QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema='tessaly' "
                                       "AND table_name=? AND is_nullable='NO' AND column_default IS NULL "
                                       "AND is_identity='NO'"));
      must.bind(1, name);
      while (must.step()) {
        const QString column = must.column(0).toString();
        const bool known = std::any_of(t.columns.begin(), t.columns.end(),
                                       [&](const auto &col) { return QString::fromUtf16(col.first) == column; });
        if (!known)
          throw serverRefusal(c, QStringLiteral("表“%1”的字段“%2”必须填写，而本程序不认识这个字段：这个数据库是由另一个版本的程序建立的。")
                                     .arg(name, column));
      }
    };
    for (const TableDef &t : kTables)
      checkTable(t);
    for (const TableDef &t : kAddedTables)
      checkTable(t);
  } catch (const EDatabaseError &e) {
    if (e.sentence().startsWith(u"无法使用"))
      throw;
    throw serverRefusal(c, e.sentence(), e.kind(), e.detail());
  }
  return false;
}

} // namespace Schema
