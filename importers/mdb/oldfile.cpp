/*
 * Reads a database file of the old student program through a separate reader process, judges what
 * the file is, and turns the rows of its seven tables into today's values. run() starts the
 * reader, and each frame it streams goes to Session. Session records the engine, facts, table list
 * and columns, then converts each row through kMapping and the Plan that planFor builds for that
 * table. judge() then classifies the whole file into a Verdict with one sentence, and lists the
 * tables and columns that cannot be taken. The reader must send the table list with its columns
 * before any rows. ArchivedDatabase first takes a database out of a backup archive into a
 * temporary folder.
 */
#include "oldfile.h"

#include "backup/archivereader.h"
#include "backup/restore.h"
#include "data/schema.h"
#include "platform/usererror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <utility>

namespace OldFile {

namespace {

using enum OldTable;
using C = Conversion;
using J = JetType;

// The old program's tables and columns, and where each goes today. The seven
// tables kept their names and columns; what changes is the type a value is
// held in (money in whole fen, dates without a time of day).
const MappingEntry kMapping[] = {
    // old table      old column          made as         today's table   today's column     conversion        shown as
    {Students, u"学员基本信息", u"编号",         J::Text,     u"学员基本信息", u"编号",         C::StudentNumber, nullptr},
    {Students, u"学员基本信息", u"姓名",         J::Text,     u"学员基本信息", u"姓名",         C::Text,          nullptr},
    {Students, u"学员基本信息", u"性别",         J::Text,     u"学员基本信息", u"性别",         C::Text,          nullptr},
    {Students, u"学员基本信息", u"出生年月",     J::DateTime, u"学员基本信息", u"出生年月",     C::Date,          nullptr},
    {Students, u"学员基本信息", u"教育程度",     J::Text,     u"学员基本信息", u"教育程度",     C::Text,          nullptr},
    {Students, u"学员基本信息", u"毕业院校",     J::Text,     u"学员基本信息", u"毕业院校",     C::Text,          nullptr},
    {Students, u"学员基本信息", u"身份证号",     J::Text,     u"学员基本信息", u"身份证号",     C::Text,          nullptr},
    {Students, u"学员基本信息", u"住址",         J::Text,     u"学员基本信息", u"住址",         C::Text,          u"家庭住址"},
    {Students, u"学员基本信息", u"邮编",         J::Text,     u"学员基本信息", u"邮编",         C::Text,          nullptr},
    {Students, u"学员基本信息", u"电话",         J::Text,     u"学员基本信息", u"电话",         C::Text,          u"联系电话"},
    {Students, u"学员基本信息", u"手机",         J::Text,     u"学员基本信息", u"手机",         C::Text,          nullptr},
    {Students, u"学员基本信息", u"备注",         J::Memo,     u"学员基本信息", u"备注",         C::Text,          nullptr},
    {Students, u"学员基本信息", u"是否自备资料", J::YesNo,    u"学员基本信息", u"是否自备资料", C::YesNo,         u"自购培训资料"},
    {Students, u"学员基本信息", u"参加班次",     J::Text,     u"学员基本信息", u"参加班次",     C::Text,          nullptr},
    {Students, u"学员基本信息", u"培训科目",     J::Text,     u"学员基本信息", u"培训科目",     C::Text,          nullptr},
    {Counter,  u"记数",         u"日期",         J::Text,     u"记数",         u"日期",         C::DayText,       nullptr},
    {Counter,  u"记数",         u"计数",         J::LongInteger, u"记数",      u"计数",         C::Count,         nullptr},
    {Schools,  u"学校列表",     u"学校",         J::Text,     u"学校列表",     u"学校",         C::Text,          nullptr},
    {Choosable, u"可选字段",    u"字段名",       J::Text,     u"可选字段",     u"字段名",       C::FieldName,     nullptr},
    {Shown,    u"显示字段",     u"字段名",       J::Text,     u"显示字段",     u"字段名",       C::FieldName,     nullptr},
    {Classes,  u"开班计划",     u"班次名称",     J::Text,     u"开班计划",     u"班次名称",     C::ClassName,     nullptr},
    {Classes,  u"开班计划",     u"开始时间",     J::DateTime, u"开班计划",     u"开始时间",     C::Date,          u"开课时间"},
    {Classes,  u"开班计划",     u"结束日期",     J::DateTime, u"开班计划",     u"结束日期",     C::Date,          nullptr},
    {Classes,  u"开班计划",     u"结束时间",     J::DateTime, u"开班计划",     u"结束时间",     C::Date,          nullptr},
    {Classes,  u"开班计划",     u"培训费",       J::Currency, u"开班计划",     u"培训费",       C::Money,         nullptr},
    {Classes,  u"开班计划",     u"资料费",       J::Currency, u"开班计划",     u"资料费",       C::Money,         nullptr},
    {Classes,  u"开班计划",     u"总人数",       J::Integer,  u"开班计划",     u"总人数",       C::Count,         u"总招人数"},
    {Expenses, u"支出",         u"支出项目",     J::Text,     u"支出",         u"支出项目",     C::Text,          nullptr},
    {Expenses, u"支出",         u"金额",         J::Currency, u"支出",         u"金额",         C::Money,         nullptr},
    {Expenses, u"支出",         u"日期",         J::DateTime, u"支出",         u"日期",         C::Date,          nullptr},
    {Expenses, u"支出",         u"经手人",       J::Text,     u"支出",         u"经手人",       C::Text,          nullptr},
};

// The types each conversion takes: what the old program made, and what
// converts without a guess (a Memo for a Text, a number for a yes/no, whole
// yuan for money).
bool accepts(Conversion c, JetType t) {
  // Each conversion names the file types it takes. Any other type, such as Single or Double for
  // money, makes planFor skip the column with an OtherType gap. A value outside the enum falls
  // through to false.
  switch (c) {
  case C::Text: case C::StudentNumber: case C::ClassName: case C::DayText: case C::FieldName:
    return t == J::Text || t == J::Memo;
  case C::Date: return t == J::DateTime;
  case C::Money: return t == J::Currency || t == J::Byte || t == J::Integer || t == J::LongInteger;
  case C::YesNo: return t == J::YesNo || t == J::Byte || t == J::Integer || t == J::LongInteger;
  case C::Count: return t == J::Byte || t == J::Integer || t == J::LongInteger;
  }
  return false;
}

QString str(const char16_t *s) { return QString::fromUtf16(s); }

// Maps the reader's type name to a JetType. A name not listed keeps Unknown with length 0. For
// "Text(50)", mid(5, 8 - 6) takes the characters between "Text(" and ")", so the length is 50.
// Binary and Decimal keep length 0.
ColumnInfo columnOf(const QString &name, const QString &typeName) {
  ColumnInfo c{name, typeName, J::Unknown, 0};
  static const QHash<QString, JetType> plain{
      {QStringLiteral("Yes/No"), J::YesNo},     {QStringLiteral("Byte"), J::Byte},
      {QStringLiteral("Integer"), J::Integer},  {QStringLiteral("Long Integer"), J::LongInteger},
      {QStringLiteral("Currency"), J::Currency}, {QStringLiteral("Single"), J::Single},
      {QStringLiteral("Double"), J::Double},    {QStringLiteral("Date/Time"), J::DateTime},
      {QStringLiteral("OLE"), J::Ole},          {QStringLiteral("Memo"), J::Memo},
      {QStringLiteral("Replication ID"), J::ReplicationId}, {QStringLiteral("Complex"), J::Complex}};
  if (const auto it = plain.constFind(typeName); it != plain.constEnd()) {
    c.type = *it;
  } else if (typeName.startsWith(u"Text(") && typeName.endsWith(u')')) {
    c.type = J::Text;
    c.length = typeName.mid(5, typeName.size() - 6).toInt();
  } else if (typeName.startsWith(u"Binary(")) {
    c.type = J::Binary;
  } else if (typeName.startsWith(u"Decimal(")) {
    c.type = J::Decimal;
  }
  return c;
}

// Every table and column match in this file ignores case, so a table the file calls "学员基本信息" in
// another case still matches.
bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Puts the name in Chinese curly quotes for the user-facing sentences.
QString quoted(const QString &s) { return QStringLiteral("“%1”").arg(s); }

// The Jet 4 tables that make a file the old program's: its students or its
// class plans, each with the column that names its rows.
bool looksLikeOurs(const QVector<TableInfo> &tables) {
  // True when a table named `table` has a column named `column`, both matched without regard to
  // case.
  auto has = [&](const char16_t *table, const char16_t *column) {
    for (const TableInfo &t : tables)
      if (sameName(t.name, str(table)))
        for (const ColumnInfo &c : t.columns)
          if (sameName(c.name, str(column)))
            return true;
    return false;
  };
  // Either table with its naming column is enough, so a file holding only class plans still counts
  // as the old program's.
  return has(u"学员基本信息", u"编号") || has(u"开班计划", u"班次名称");
}

// Where each mapped column of a table is found in the file, if anywhere, and
// what cannot be taken.
struct Plan {
  // Plan is built with or without a gap list. Session uses it to convert rows, and judge only
  // collects its gaps.
  OldTable table = Students;
  bool present = false;
  QString fileName;               // the table as the file names it
  // Pointers into kMapping, which is static, so they stay valid for the life of the Plan. They are
  // kept in kMapping order.
  QVector<const MappingEntry *> entries;
  QVector<int> source;            // per entry: the file's column, or -1
  // The file's type for each taken entry, which tells convert how the cell was stored.
  QVector<JetType> sourceType;
  // The width every row of this table must have. Session::row marks the stream broken when a row
  // differs.
  int fileColumns = 0;
};

// Pairs each kMapping entry of table `t` with a column of the file: first by its old name, then by
// the name shown on the window. It refuses types that accepts() rejects. When `gaps` is given, it
// also reports a missing table, refused types, renames, missing columns and extra columns, in that
// order.
Plan planFor(OldTable t, const QVector<TableInfo> &tables, QVector<Gap> *gaps) {
  Plan p;
  p.table = t;
  for (const MappingEntry &e : kMapping)
    if (e.table == t)
      p.entries << &e;
  const QString name = oldTableName(t);
  const TableInfo *info = nullptr;
  // The loop does not stop at a match, so if several tables match the name, the last one listed is
  // used.
  for (const TableInfo &ti : tables)
    if (sameName(ti.name, name))
      info = &ti;
  // Filled before the early return, so a missing table still gives a Plan whose entries all have
  // no source.
  p.source.fill(-1, p.entries.size());
  p.sourceType.fill(J::Unknown, p.entries.size());
  if (!info) {
    if (gaps)
      gaps->append({Gap::Kind::MissingTable, name, {}, {},
                    QStringLiteral("旧文件中没有表%1，这张表的内容无法导入。").arg(quoted(name))});
    return p;
  }
  p.present = true;
  p.fileName = info->name;
  p.fileColumns = int(info->columns.size());
  // Each file column can serve only one entry. A column already matched by name cannot be matched
  // again through another entry's shown name.
  QVector<bool> used(info->columns.size(), false);
  auto find = [&](const QString &col) {
    for (int i = 0; i < info->columns.size(); ++i)
      if (!used[i] && sameName(info->columns[i].name, col))
        return i;
    return -1;
  };
  QVector<int> missing;
  for (int k = 0; k < p.entries.size(); ++k) {
    const MappingEntry &e = *p.entries[k];
    const QString col = str(e.oldColumn);
    int at = find(col);
    bool renamed = false;
    // A column the school renamed to the window's label is still taken. For example, 住址 is found
    // as 家庭住址, and a Renamed gap is added.
    if (at < 0 && e.shownAs) {
      at = find(str(e.shownAs));
      renamed = at >= 0;
    }
    if (at < 0) {
      missing << k;
      continue;
    }
    // Marked as used even when its type is refused below, so a refused column is not reported a
    // second time as an extra column.
    used[at] = true;
    const ColumnInfo &ci = info->columns[at];
    if (!accepts(e.conversion, ci.type)) {
      if (gaps)
        gaps->append({Gap::Kind::OtherType, name, col, ci.typeName,
                      QStringLiteral("表%1的列%2是“%3”类型，应为“%4”，无法转换，这一列不导入。")
                          .arg(quoted(name), quoted(ci.name), jetTypeName(ci.type), jetTypeName(e.expected))});
      continue;
    }
    p.source[k] = at;
    p.sourceType[k] = ci.type;
    if (renamed && gaps)
      gaps->append({Gap::Kind::Renamed, name, col, ci.name,
                    QStringLiteral("表%1中没有列%2，但有窗口上的名称%3，按%2导入。").arg(quoted(name), quoted(col), quoted(ci.name))});
  }
  // Without a gap list, as when Session builds a plan for reading rows, the reports below are
  // skipped.
  if (!gaps)
    return p;
  QVector<int> extra;
  for (int i = 0; i < info->columns.size(); ++i)
    if (!used[i])
      extra << i;
  for (int k : missing) {
    const MappingEntry &e = *p.entries[k];
    // A column renamed to a name of the school's own cannot be told for
    // sure, so it is not taken; a hint is given. Access keeps a renamed column in its place: the one in the missing
    // column's place, else the only one that would fit.
    QStringList fits;
    QString hint;
    for (int i : extra)
      if (accepts(e.conversion, info->columns[i].type)) {
        fits << info->columns[i].name;
        // `i` is the file's column position and `k` is the entry's position in kMapping order for
        // this table. An extra column of a fitting type at the very place the missing column would
        // have is the hint. Otherwise, the hint is the only fitting extra column, if there is just
        // one.
        if (i == k)
          hint = info->columns[i].name;
      }
    if (hint.isEmpty() && fits.size() == 1)
      hint = fits.first();
    QString s = QStringLiteral("表%1中没有列%2，这一列不导入。").arg(quoted(name), quoted(str(e.oldColumn)));
    if (!hint.isEmpty())
      s += QStringLiteral("（多出的列%1也许是它改名后的样子，但无法确定，没有使用。）").arg(quoted(hint));
    gaps->append({Gap::Kind::MissingColumn, name, str(e.oldColumn), hint, s});
  }
  // Every column that no entry took is reported as not imported.
  for (int i : extra)
    gaps->append({Gap::Kind::ExtraColumn, name, info->columns[i].name, info->columns[i].typeName,
                  QStringLiteral("表%1中的列%2是旧版程序没有的，不导入。").arg(quoted(name), quoted(info->columns[i].name))});
  return p;
}

// Words for the engine code the reader sends. An unknown code is shown as it is.
QString engineWords(const QString &engine) {
  if (engine == u"jet4") return QStringLiteral("Access 2000–2003（Jet 4）");
  if (engine == u"jet3") return QStringLiteral("Access 97 或更早（Jet 3）");
  if (engine == u"ace12") return QStringLiteral("Access 2007");
  if (engine == u"ace14") return QStringLiteral("Access 2010");
  if (engine == u"ace15") return QStringLiteral("Access 2013");
  if (engine == u"ace16") return QStringLiteral("Access 2016");
  if (engine == u"ace17") return QStringLiteral("Access 2019");
  return engine;
}

// The whole verdict, from how the reader ended and what it sent.
void judge(Inspection &in, const ChildProcess::Result &r, const QString &file) {
  // The checks run in a fixed order. Cancellation comes first. Then a failed read, where a refused
  // engine beats the error code. Then any other unfinished outcome. Then a finished read with a
  // refused engine. Then a file that is not Jet 4 or lacks the old tables. Only after all that is
  // the file the school's own.
  in.outcome = r.outcome;
  in.detail = r.detail;
  const QString f = quoted(file);
  const QString e = in.engine;
  // True only when the reader named an engine and it is not Jet 4. A file with no engine reported
  // is left to the later checks.
  const bool refusedEngine = !e.isEmpty() && e != u"jet4";
  auto engineVerdict = [&] {
    if (e == u"jet3") {
      in.verdict = Verdict::AccessJet3;
      in.sentence = QStringLiteral("%1是 Access 97 或更早版本（Jet 3）的数据库文件，不是旧版学员管理系统的数据库"
                                   "（旧版使用 Access 2000–2003 的格式）。").arg(f);
    } else if (e.startsWith(u"ace")) {
      in.verdict = Verdict::Accdb;
      in.sentence = QStringLiteral("%1是 Access 2007 及以后的 .accdb 文件（%2），不是旧版学员管理系统的数据库。")
                        .arg(f, engineWords(e));
    } else if (e == u"msisam") {
      in.verdict = Verdict::OtherEngine;
      in.sentence = QStringLiteral("%1是 Microsoft Money 的文件，不是旧版学员管理系统的数据库。").arg(f);
    } else {
      in.verdict = Verdict::OtherEngine;
      in.sentence = QStringLiteral("%1是一种本程序不认识的 Access 文件格式，不是旧版学员管理系统的数据库。").arg(f);
    }
  };
  if (r.outcome == ChildProcess::Outcome::Cancelled) {
    in.verdict = Verdict::Cancelled;
    in.sentence = r.sentence;
    return;
  }
  if (r.outcome == ChildProcess::Outcome::Failed) {
    static const QHash<QString, Verdict> codes{
        {QStringLiteral("empty"), Verdict::Empty},          {QStringLiteral("text"), Verdict::Text},
        {QStringLiteral("sqlite-tessaly"), Verdict::TodaysFile}, {QStringLiteral("sqlite"), Verdict::OtherSqlite},
        {QStringLiteral("zip"), Verdict::Zip},              {QStringLiteral("zeros"), Verdict::NotAccess},
        {QStringLiteral("zeroed-header"), Verdict::NotAccess}, {QStringLiteral("not-access"), Verdict::NotAccess},
        {QStringLiteral("header-damaged"), Verdict::Damaged}, {QStringLiteral("truncated"), Verdict::Truncated},
        {QStringLiteral("damaged"), Verdict::Damaged},      {QStringLiteral("damaged-table"), Verdict::Damaged},
        {QStringLiteral("unreadable"), Verdict::Unreadable}};
    if (refusedEngine) {
      engineVerdict();
      return;
    }
    // An error code not in the table, or no code at all, gives ReaderFailed with the reader's own
    // sentence.
    in.verdict = codes.value(r.errorCode, Verdict::ReaderFailed);
    if (!r.detail.isEmpty() && r.errorCode.startsWith(u"damaged"))
      in.detail = r.detail;
    switch (in.verdict) {
    case Verdict::Empty: in.sentence = QStringLiteral("%1是空文件（0 字节），不是数据库。").arg(f); break;
    case Verdict::Text: in.sentence = QStringLiteral("%1是文本文件，不是旧版学员管理系统的数据库。").arg(f); break;
    case Verdict::TodaysFile:
      in.sentence = QStringLiteral("%1是本程序现在使用的数据库文件，不是旧版的 Access 数据库，不需要导入。").arg(f);
      break;
    case Verdict::OtherSqlite: in.sentence = QStringLiteral("%1是 SQLite 数据库文件，不是旧版学员管理系统的数据库。").arg(f); break;
    case Verdict::Zip:
      in.sentence = QStringLiteral("%1是压缩文件（例如 Excel 的 .xlsx），不是旧版学员管理系统的数据库。").arg(f);
      break;
    case Verdict::NotAccess:
      // The two zero codes share NotAccess but get their own sentence, apart from a plain
      // not-access file.
      in.sentence = r.errorCode == u"not-access"
                        ? QStringLiteral("%1不是 Access 数据库文件，不是旧版学员管理系统的数据库。").arg(f)
                        : QStringLiteral("%1的开头全是零，不是可以读取的数据库（文件可能已损坏）。").arg(f);
      break;
    case Verdict::Truncated:
      in.sentence = QStringLiteral("%1是 Access 数据库文件，但不完整（文件被截断了），无法导入。"
                                   "请换一份完整的文件，例如从备份中取出的。").arg(f);
      break;
    case Verdict::Damaged:
      // The reader names the table whose definition is damaged.
      in.sentence = QStringLiteral("%1是 Access 数据库文件，但%2，无法导入，什么也没有写入。"
                                   "可以先用 Access 的“压缩和修复数据库”修复它，或换一份备份再试。")
                        .arg(f, r.errorCode == u"damaged-table" ? r.sentence : QStringLiteral("已损坏，有些内容读不出来"));
      break;
    case Verdict::Unreadable: in.sentence = QStringLiteral("无法读取%1：%2").arg(f, r.sentence); break;
    default: in.sentence = r.sentence;
    }
    return;
  }
  if (r.outcome != ChildProcess::Outcome::Finished) {
    if (refusedEngine) {
      engineVerdict();
      return;
    }
    in.verdict = Verdict::ReaderFailed;
    in.sentence = r.sentence;
    return;
  }
  if (refusedEngine) {
    engineVerdict();
    return;
  }
  // Covers a finished read with no engine reported, since an empty engine is not "jet4".
  if (e != u"jet4" || !looksLikeOurs(in.tables)) {
    in.verdict = Verdict::OtherAccess;
    in.sentence = QStringLiteral("%1是一个 Access 数据库，但其中没有旧版学员管理系统的表（学员基本信息、开班计划），"
                                 "不是旧版学员管理系统的数据库。").arg(f);
    return;
  }
  in.verdict = Verdict::SchoolFile;
  in.sentence = QStringLiteral("%1是旧版学员管理系统的数据库（%2%3）。")
                    .arg(f, engineWords(e),
                         in.created.isValid() ? QStringLiteral("，建于 %1").arg(in.created.date().toString(u"yyyy-MM-dd")) : QString());
  // A password that differs, or is missing, is only remarked on. The verdict stays SchoolFile.
  if (!in.passwordMatches)
    in.sentence += in.hasPassword && !in.password.isEmpty()
                       ? QStringLiteral("它的数据库密码不是旧版程序的密码，可能在 Access 中改过；内容仍可导入。")
                       : QStringLiteral("它没有旧版程序的数据库密码，可能在 Access 中去掉了；内容仍可导入。");
  // Tables outside the seven are reported as ExtraTable.
  for (const TableInfo &t : in.tables) {
    if (!t.oneOfOurs)
      in.gaps.append({Gap::Kind::ExtraTable, t.name, {}, {},
                      QStringLiteral("表%1是旧版程序没有的，不导入。").arg(quoted(t.name))});
  }
  QVector<Gap> gaps;
  // planFor is called here only for its gaps, and the plans are thrown away.
  for (int k = 0; k < kTables; ++k)
    planFor(OldTable(k), in.tables, &gaps);
  // Puts the gaps of the seven tables, in table order, ahead of the extra-table gaps.
  in.gaps = gaps + in.gaps;
}

// For example, "表“支出”第 3 行". Row numbers count from 1 within each table.
QString rowWords(OldTable t, qint64 n) { return QStringLiteral("表%1第 %2 行").arg(quoted(oldTableName(t))).arg(n); }

// Eight digits that form a real date. "20031205" passes. "20030230" fails because QDate rejects 30
// February, and "2003125" fails on its length.
bool validDay(const QString &s) {
  if (s.size() != 8)
    return false;
  for (QChar c : s)
    if (c < u'0' || c > u'9')
      return false;
  return QDate(s.left(4).toInt(), s.mid(4, 2).toInt(), s.mid(6, 2).toInt()).isValid();
}

// The student number rule: the enrolment day and the day's sequence, 001 to 999.
bool validStudentNumber(const QString &s) {
  // "20031205001" passes. "20031205000" fails on its sequence, and a number of any length other
  // than 11 fails.
  if (s.size() != 11 || !validDay(s.left(8)))
    return false;
  for (QChar c : s.mid(8))
    if (c < u'0' || c > u'9')
      return false;
  return s.mid(8) != u"000";
}

// A reading of one file: the frames as they come, the rows converted.
class Session {
public:
  // `sink` may be null, as for inspect(). Rows are then only counted, never passed on.
  Session(const Options &o, const std::function<void(Row &&)> *sink) : m_options(o), m_sink(sink) {}

  void frame(ChildStream::Frame kind, const QByteArray &payload) {
    using ChildStream::Frame;
    // Once the stream has said something it cannot mean, all later frames are ignored, so nothing
    // is built from a garbled stream.
    if (m_broken)
      return;
    switch (kind) {
    case Frame::Source: in.engine = QString::fromUtf8(payload); break;
    case Frame::Fact: fact(payload); break;
    case Frame::Table: table(payload); break;
    case Frame::Columns: columns(payload); break;
    case Frame::Row: row(payload); break;
    case Frame::Progress:
      // A progress frame must carry exactly two cells, and both integers go to the callback. Any
      // other shape is ignored rather than breaking the stream.
      if (m_options.progress && ChildStream::decodeCells(payload, m_cells) && m_cells.size() == 2)
        m_options.progress(m_cells[0].i, m_cells[1].i);
      break;
    default: break;
    }
  }

  // Filled as frames come. run() moves it out after the reader ends and hands it to judge().
  Inspection in;
  bool m_broken = false;       // the stream said something that cannot be
  QString m_brokenWhy;
  // Rows converted and rows with at least one problem, indexed by OldTable. A row cut short by a
  // broken stream is in neither.
  qint64 rows[kTables] = {};
  qint64 withProblems[kTables] = {};

private:
  void broken(const QString &why) {
    m_broken = true;
    m_brokenWhy = why;
  }

  // A fact is a name and a value. Unknown names, and a created or damagedCell value of the wrong
  // type, are ignored.
  void fact(const QByteArray &payload) {
    if (!ChildStream::decodeCells(payload, m_cells) || m_cells.size() != 2)
      return broken(QStringLiteral("a fact of the wrong shape"));
    const QString name = m_cells[0].text;
    const ChildStream::Cell &v = m_cells[1];
    if (name == u"size")
      in.size = v.i;
    else if (name == u"created" && v.type == ChildStream::CellType::DateTime)
      in.created = v.dateTime();
    else if (name == u"damagedCell" && v.type == ChildStream::CellType::Int)
      m_damagedCells.insert(int(v.i)); // of the row that comes next
    else if (name == u"password") {
      in.hasPassword = true;
      in.password = v.text;
      // Compared with the password the old program set. The result only changes the sentence
      // judge() writes.
      in.passwordMatches = v.text == QString::fromLatin1(Schema::kPassword);
    }
  }

  // Cells are the name, the flags and a number kept with the table. Without the Rows flag the
  // frame lists a table. With it, the frame announces that table's rows.
  void table(const QByteArray &payload) {
    if (!ChildStream::decodeCells(payload, m_cells) || m_cells.size() != 3)
      return broken(QStringLiteral("a table of the wrong shape"));
    const QString name = m_cells[0].text;
    if (!(m_cells[1].i & ChildStream::TableFlag::Rows)) {
      bool ours = false;
      for (int k = 0; k < kTables; ++k)
        ours = ours || sameName(name, oldTableName(OldTable(k)));
      in.tables.append({name, m_cells[2].i, {}, ours});
      return;
    }
    // Rows follow: only of the seven, and only from the school's file.
    m_plan.reset();
    // Decided once, at the first table with rows, from the tables listed so far. This is why the
    // listing must come before any rows.
    if (!m_judgedOurs) {
      m_judgedOurs = true;
      m_ours = in.engine == u"jet4" && looksLikeOurs(in.tables);
    }
    if (!m_ours)
      return;
    for (int k = 0; k < kTables; ++k)
      if (sameName(name, oldTableName(OldTable(k)))) {
        // Built without gaps, since judge() reports them. m_number restarts, so each table's rows
        // count from 1.
        m_plan = std::make_unique<Plan>(planFor(OldTable(k), in.tables, nullptr));
        m_number = 0;
      }
  }

  void columns(const QByteArray &payload) {
    // Cells come in name and type pairs and belong to the table listed last. An odd count, or
    // columns before any table, breaks the stream.
    if (in.tables.isEmpty() || !ChildStream::decodeCells(payload, m_cells) || m_cells.size() % 2 != 0)
      return broken(QStringLiteral("columns of the wrong shape"));
    for (qsizetype i = 0; i + 1 < m_cells.size(); i += 2)
      in.tables.last().columns.append(columnOf(m_cells[i].text, m_cells[i + 1].text));
  }

  void row(const QByteArray &payload);
  QVariant convert(const MappingEntry &e, JetType from, const ChildStream::Cell &c, Row &r, int index);

  const Options &m_options;
  const std::function<void(Row &&)> *m_sink;
  ChildStream::Cells m_cells;
  std::unique_ptr<Plan> m_plan;
  bool m_judgedOurs = false, m_ours = false;
  qint64 m_number = 0;
  QHash<QString, qint64> m_numbers, m_classes;
  QSet<int> m_damagedCells;
};

void Session::row(const QByteArray &payload) {
  // Taken and cleared for every row, even one of a table that is not taken, so a damaged mark
  // never carries over to a later row.
  const QSet<int> damaged = std::exchange(m_damagedCells, {});
  if (!m_plan)
    return; // a table that is not taken
  // A row must have exactly as many cells as the table listed columns, because plan sources are
  // indexes into it.
  if (!ChildStream::decodeCells(payload, m_cells) || m_cells.size() != m_plan->fileColumns)
    return broken(QStringLiteral("a row of %1 cells where the table has %2 columns").arg(m_cells.size()).arg(m_plan->fileColumns));
  Row r;
  r.table = m_plan->table;
  r.number = ++m_number;
  // Entries with no source, or with a damaged value, stay as null QVariants at their place.
  r.values.resize(m_plan->entries.size());
  for (int k = 0; k < m_plan->entries.size(); ++k) {
    if (m_plan->source[k] < 0)
      continue;
    // A damaged value is not converted, and the problem's last field is true, as for other rule
    // problems.
    if (damaged.contains(m_plan->source[k])) {
      r.problems.append({RowProblem::Kind::DamagedValue, str(m_plan->entries[k]->todayColumn),
                         QStringLiteral("%1：%2已损坏（文件中记下的长度与存放的内容不符），这一行不导入。")
                             .arg(rowWords(r.table, r.number), str(m_plan->entries[k]->oldColumn)),
                         true});
      continue;
    }
    r.values[k] = convert(*m_plan->entries[k], m_plan->sourceType[k], m_cells[m_plan->source[k]], r, k);
    // A cell of the wrong type stops the row here. It is neither counted nor sent.
    if (m_broken)
      return;
  }
  // Only the first counter row was ever used by the old program, so each later one gets a problem.
  if (r.table == Counter && r.number > 1)
    r.problems.append({RowProblem::Kind::UnusedCounterRow, QStringLiteral("日期"),
                       QStringLiteral("%1：旧版程序只使用第一行计数，这一行从未用过。").arg(rowWords(r.table, r.number)), true});
  const int t = int(r.table);
  ++rows[t];
  if (!r.problems.isEmpty())
    ++withProblems[t];
  // An empty std::function counts as no sink.
  if (m_sink && *m_sink)
    (*m_sink)(std::move(r));
}

QVariant Session::convert(const MappingEntry &e, JetType from, const ChildStream::Cell &c, Row &r, int index) {
  using ChildStream::CellType;
  // The words for a problem are made only when there is one: most rows have
  // none, and a million cells go through here.
  auto where = [&] { return rowWords(r.table, r.number); };
  auto column = [&] { return str(e.todayColumn); };
  auto problem = [&](RowProblem::Kind kind, const QString &sentence, bool rule) {
    r.problems.append({kind, column(), sentence, rule});
  };
  // A cell type the column cannot hold means the reader and the listing disagree. The stream is
  // marked broken and no value is returned.
  auto mismatch = [&] {
    broken(QStringLiteral("%1 %2: a cell of type %3 for a %4 column").arg(where(), column()).arg(int(c.type)).arg(jetTypeName(from)));
    return QVariant();
  };
  switch (e.conversion) {
  case C::Text: case C::StudentNumber: case C::ClassName: case C::DayText: case C::FieldName: {
    if (c.type != CellType::Null && c.type != CellType::Text)
      return mismatch();
    // A null cell and an empty text give the same checks below, but only the null one comes back
    // as a null QVariant.
    const bool null = c.type == CellType::Null;
    const QString s = c.text;
    if (e.conversion == C::StudentNumber) {
      if (s.isEmpty()) {
        problem(RowProblem::Kind::NoStudentNumber,
                QStringLiteral("%1：没有编号（旧版程序从一天的第 1000 位学员起不再给编号）。").arg(where()), true);
      } else if (!validStudentNumber(s)) {
        problem(RowProblem::Kind::BadStudentNumber,
                QStringLiteral("%1：编号%2不是“年月日 + 三位序号”的形式（如 20031205001）。").arg(where(), quoted(s)), true);
      } else if (const qint64 first = m_numbers.value(s, 0); first > 0) {
        problem(RowProblem::Kind::RepeatedStudentNumber,
                QStringLiteral("%1：编号%2与第 %3 行相同。").arg(where(), quoted(s)).arg(first), true);
      } else {
        m_numbers.insert(s, r.number);
      }
    } else if (e.conversion == C::ClassName) {
      if (s.isEmpty()) {
        problem(RowProblem::Kind::NoClassName, QStringLiteral("%1：班次名称是空的。").arg(where()), true);
      } else if (const qint64 first = m_classes.value(s, 0); first > 0) {
        problem(RowProblem::Kind::RepeatedClassName,
                QStringLiteral("%1：班次名称%2与第 %3 行相同（两个同名班次的学员会合在一起显示）。").arg(where(), quoted(s)).arg(first),
                false);
      } else {
        m_classes.insert(s, r.number);
      }
    } else if (e.conversion == C::DayText) {
      if (!validDay(s))
        problem(RowProblem::Kind::BadDay, QStringLiteral("%1：日期%2不是“年月日”的八位数字。").arg(where(), quoted(s)), true);
    } else if (e.conversion == C::FieldName) {
      // A field name must be one of today's student columns as Schema lists them.
      if (!Schema::studentColumns().contains(s))
        problem(RowProblem::Kind::UnknownFieldName,
                QStringLiteral("%1：字段名%2不是学员基本信息的列。").arg(where(), quoted(s)), true);
    }
    return null ? QVariant() : QVariant(s);
  }
  case C::Date:
    if (c.type == CellType::Null)
      return {};
    // A Real cell in a date column is a value no valid date gives. It becomes null, with a
    // problem.
    if (c.type == CellType::Real) { // a value Jet keeps where no date Access takes is
      problem(RowProblem::Kind::BadDate, QStringLiteral("%1：%2的值 %3 不是有效的日期，留空。").arg(where(), column()).arg(c.d), false);
      return {};
    }
    if (c.type != CellType::DateTime)
      return mismatch();
    // c.date() keeps only the day, since today's dates have no time of day.
    return c.date();
  case C::Money: {
    if (c.type == CellType::Null)
      return {};
    // A plain integer in a money column is taken as whole yuan. For example, 12 becomes 1200 fen.
    if (c.type == CellType::Int)
      return QVariant(qint64(c.i * 100)); // whole yuan
    if (c.type != CellType::Money)
      return mismatch();
    // Jet keeps four decimals; today's money is whole fen. What lies below
    // a fen is rounded half away from zero, and the row is listed.
    const qint64 v = c.i;
    // `v` is in ten-thousandths of a yuan. For 123456 (12.3456 yuan): fen = 1234 and rest = 56, so
    // fen becomes 1235. For -123456, division truncates toward zero, giving -1234 and rest -56, so
    // fen becomes -1235.
    qint64 fen = v / 100;
    const qint64 rest = v % 100;
    if (rest >= 50)
      ++fen;
    else if (rest <= -50)
      --fen;
    if (rest != 0) {
      // The entry's index and the unrounded value are kept with the row, so the exact amount is
      // not lost.
      r.exactMoney.append({index, v});
      const auto yuan = [](qint64 x, int places) {
        // The magnitude is taken in unsigned arithmetic, so even the most negative qint64 converts
        // without signed overflow.
        const quint64 a = x < 0 ? quint64(0) - quint64(x) : quint64(x);
        const quint64 unit = places == 4 ? 10000 : 100;
        // yuan(123456, 4) gives "12.3456" and yuan(1235, 2) gives "12.35". The fraction is
        // zero-padded to `places` digits.
        return (x < 0 ? QStringLiteral("-") : QString()) + QString::number(a / unit) + u'.' +
               QStringLiteral("%1").arg(a % unit, places, 10, QLatin1Char('0'));
      };
      problem(RowProblem::Kind::FractionOfFen,
              QStringLiteral("%1：%2是 %3 元，不足一分的部分按四舍五入记为 %4 元。").arg(where(), column(), yuan(v, 4), yuan(fen, 2)),
              false);
    }
    return QVariant(fen);
  }
  case C::YesNo:
    if (c.type == CellType::Null)
      return {};
    if (c.type == CellType::Bool)
      return QVariant(c.i != 0);
    if (c.type != CellType::Int)
      return mismatch();
    // 0, -1 and 1 are taken silently. Any other integer, such as 2, is taken as yes with a
    // NotYesNo problem.
    if (c.i != 0 && c.i != -1 && c.i != 1)
      problem(RowProblem::Kind::NotYesNo, QStringLiteral("%1：%2的值 %3 不是“是”（-1）或“否”（0），按“是”导入。")
                                              .arg(where(), column()).arg(c.i), false);
    return QVariant(c.i != 0);
  case C::Count:
    if (c.type == CellType::Null)
      return {};
    if (c.type != CellType::Int)
      return mismatch();
    // Counts come only from integer cells. A null cell stays null.
    return QVariant(qint64(c.i));
  }
  return {};
}

// Runs the reader on `path`, asking for the rows of the seven tables when
// `sink` is given.
ReadResult run(const QString &path, const Options &o, const std::function<void(Row &&)> *sink) {
  // Only the file name is shown in sentences. The reader gets the absolute path.
  const QString file = QFileInfo(path).fileName();
  Session s(o, sink);
  QStringList args{QFileInfo(path).absoluteFilePath()};
  // Naming the seven tables asks the reader for their rows. Without a sink the reader is asked for
  // none, so inspect() reads only the listing and facts.
  if (sink)
    for (int k = 0; k < kTables; ++k)
      args << oldTableName(OldTable(k));
  const QString program = o.reader.isEmpty() ? ChildProcess::locate(QStringLiteral("tessaly-mdbread")) : o.reader;
  ChildProcess::Result r =
      ChildProcess::run(program, args, o.limits, [&](ChildStream::Frame k, const QByteArray &p) { s.frame(k, p); }, o.cancel, file);
  // A reader that finished while Session found the stream broken is reported as Garbled, with
  // Session's reason as the detail.
  if (s.m_broken && r.outcome == ChildProcess::Outcome::Finished) {
    r.outcome = ChildProcess::Outcome::Garbled;
    r.sentence = QStringLiteral("读取文件“%1”时读取程序送回了无法识别的数据，已停止。这个文件可能已损坏，什么也没有写入。").arg(file);
    r.detail = s.m_brokenWhy;
  }
  ReadResult res;
  res.inspection = std::move(s.in);
  // judge() runs after every outcome, including cancellation and failure, so the inspection always
  // has a verdict and a sentence.
  judge(res.inspection, r, file);
  // Complete only when the reader ended well and every frame made sense.
  res.complete = r.ok() && !s.m_broken;
  for (int k = 0; k < kTables; ++k) {
    res.rows[k] = s.rows[k];
    res.rowsWithProblems[k] = s.withProblems[k];
  }
  // What the file is, or how its reading ended: judge() has said it.
  if (!res.ok())
    res.sentence = res.inspection.sentence;
  return res;
}

} // namespace

// Type names in the words Access shows them with, for gap sentences. Unknown, or any value not
// listed, gives "未知".
QString jetTypeName(JetType t) {
  switch (t) {
  case J::YesNo: return QStringLiteral("是/否");
  case J::Byte: return QStringLiteral("数字（字节）");
  case J::Integer: return QStringLiteral("数字（整型）");
  case J::LongInteger: return QStringLiteral("数字（长整型）");
  case J::Currency: return QStringLiteral("货币");
  case J::Single: return QStringLiteral("数字（单精度型）");
  case J::Double: return QStringLiteral("数字（双精度型）");
  case J::DateTime: return QStringLiteral("日期/时间");
  case J::Binary: return QStringLiteral("二进制");
  case J::Text: return QStringLiteral("文本");
  case J::Ole: return QStringLiteral("OLE 对象");
  case J::Memo: return QStringLiteral("备注");
  case J::ReplicationId: return QStringLiteral("同步复制 ID");
  case J::Decimal: return QStringLiteral("数字（小数）");
  case J::Complex: return QStringLiteral("附件或多值");
  case J::Unknown: break;
  }
  return QStringLiteral("未知");
}

std::span<const MappingEntry> mapping() { return kMapping; }

QString oldTableName(OldTable t) {
  static const char16_t *const names[] = {u"学员基本信息", u"记数", u"学校列表", u"可选字段", u"显示字段", u"开班计划", u"支出"};
  // Indexed by the OldTable value, so this order must stay the same as the enum's. planFor pairs
  // each value's name with the kMapping entries of that value.
  return str(names[int(t)]);
}

QStringList todaysColumns(OldTable t) {
  // Today's columns of table `t`, in kMapping order.
  QStringList l;
  for (const MappingEntry &e : kMapping)
    if (e.table == t)
      l << str(e.todayColumn);
  return l;
}

const TableInfo *Inspection::table(OldTable t) const {
  // The first listed table whose name matches without regard to case, or nullptr when the file has
  // no such table.
  for (const TableInfo &ti : tables)
    if (sameName(ti.name, oldTableName(t)))
      return &ti;
  return nullptr;
}

Inspection inspect(const QString &path, const Options &options) { return run(path, options, nullptr).inspection; }

// `sink` gets each converted row as it is read, in the order the reader sends the tables.
ReadResult read(const QString &path, const std::function<void(Row &&)> &sink, const Options &options) {
  return run(path, options, &sink);
}

Contents readAll(const QString &path, const Options &options) {
  Contents c;
  // Keeps every row in memory, grouped by table.
  c.result = read(path, [&](Row &&r) { c.rows[int(r.table)].append(std::move(r)); }, options);
  return c;
}

bool isAccessFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  // An Access file starts with the four bytes checked here, followed by the 16-byte format name at
  // offset 4 for Jet or ACE. A file shorter than 24 bytes, or one that cannot be opened, is not
  // one.
  const QByteArray head = f.read(24);
  return head.size() == 24 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
         (head.mid(4, 16) == QByteArray("Standard Jet DB\0", 16) || head.mid(4, 16) == QByteArray("Standard ACE DB\0", 16));
}

ArchivedDatabase::ArchivedDatabase(const QString &archive, const QString &databaseName, const Restore::Options &options) {
  const QString shown = QDir::toNativeSeparators(archive);
  ArchiveReader reader(archive);
  // Verified before the database record is looked up. Any problem the reader found is then used as
  // the reason when no usable record is found.
  Restore::verify(reader, options);
  const int index = Restore::databaseRecord(reader.entries(), databaseName);
  const QString why = reader.problem() ? reader.problem()->message : QString();
  if (index < 0)
    throw EUserError(why.isEmpty() ? QStringLiteral("备份 %1 中没有数据库文件（%2），无法导入。").arg(shown, QFileInfo(databaseName).fileName())
                                   : QStringLiteral("无法从备份 %1 导入：%2").arg(shown, why));
  const ArchiveReader::Entry entry = reader.entries()[index];
  // A record that was not stored whole is refused, with the record's own problem if it has one,
  // else the archive's.
  if (!entry.whole)
    throw EUserError(QStringLiteral("备份 %1 中的数据库不完整，无法导入：%2").arg(shown, entry.problem.isEmpty() ? why : entry.problem));
  // The temporary folder is owned by m_dir, so the extracted database is removed with it when this
  // object goes away.
  m_dir = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("tessaly-import-XXXXXX")));
  if (!m_dir->isValid())
    throw EUserError(QStringLiteral("无法建立临时文件夹来取出备份中的数据库：%1").arg(m_dir->errorString()));
  // The file is extracted under the name Restore gives for the record, inside the new folder.
  m_path = m_dir->filePath(Restore::fileNameOf(entry));
  m_record = entry.name;
  m_date = entry.date();
  Restore::extract(archive, index, m_path, options);
}

ArchivedDatabase::~ArchivedDatabase() = default;

} // namespace OldFile
