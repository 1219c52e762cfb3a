#include "marksummary.h"

#include "connection.h"

#include <QHash>
#include <algorithm>
#include <array>

namespace MarkSummary {

namespace {

const char16_t *const kTriggers[] = {u"考勤_汇总_增", u"考勤_汇总_改", u"考勤_汇总_删",
                                     u"课程_汇总_增", u"课程_汇总_改", u"课程_汇总_删"};

// Each (student, class)'s longest run of 缺勤 over the class's lessons that
// were held, in lesson order, and the day the run ended (of two runs as long,
// the later): a run is the 缺勤 marks with as many other marks before them.
QString runsSelect(const QString &where) {
  return QStringLiteral(
             "SELECT 编号, 班次名称, n, last FROM ("
             "SELECT 编号, 班次名称, n, last, row_number() OVER (PARTITION BY 编号, 班次名称 ORDER BY n DESC, last DESC) AS r "
             "FROM (SELECT 编号, 班次名称, count(*) AS n, max(日期) AS last FROM ("
             "SELECT k.编号, l.班次名称, l.日期, k.状态, "
             "sum(k.状态 IS NOT '缺勤') OVER (PARTITION BY k.编号, l.班次名称 ORDER BY l.日期, l.开始, l.课号 "
             "ROWS UNBOUNDED PRECEDING) AS g "
             "FROM 考勤 k JOIN 课程 l ON l.课号 = k.课号 "
             "WHERE coalesce(l.停课, 0) = 0 AND k.编号 IS NOT NULL AND l.班次名称 IS NOT NULL AND %1) "
             "WHERE 状态 IS '缺勤' GROUP BY 编号, 班次名称, g)) WHERE r = 1")
      .arg(where);
}

// The runs of the students `who` (a condition on 编号) in the class `klass`
// counted again.
QString runsOf(const QString &who, const QString &klass) {
  return QStringLiteral("DELETE FROM 缺勤连续 WHERE 班次名称 = %2 AND 编号 %1; "
                        "INSERT INTO 缺勤连续(编号, 班次名称, 最长, 最后日期) %3; ")
      .arg(who, klass, runsSelect(QStringLiteral("k.编号 %1 AND l.班次名称 = %2").arg(who, klass)));
}

QString runsOfMark(const QString &row) {
  return runsOf(QStringLiteral("= %1.编号").arg(row), QStringLiteral("(SELECT 班次名称 FROM 课程 WHERE 课号 = %1.课号)").arg(row));
}

QString runsOfLesson(const QString &row) {
  return runsOf(QStringLiteral("IN (SELECT 编号 FROM 考勤 WHERE 课号 = %1.课号)").arg(row), row + QStringLiteral(".班次名称"));
}

// A mark counted on its lesson (sign +) or taken off it (sign -). No OR
// IGNORE: the statement that fires a trigger imposes its own way with a
// conflict on the trigger's.
QString counted(const QString &row, QChar sign) {
  return QStringLiteral("INSERT INTO 出勤汇总(课号) SELECT %1.课号 WHERE %1.课号 IS NOT NULL "
                        "AND NOT EXISTS (SELECT 1 FROM 出勤汇总 WHERE 课号 = %1.课号); "
                        "UPDATE 出勤汇总 SET 到 = 到 %2 (%1.状态 IS '到'), 迟到 = 迟到 %2 (%1.状态 IS '迟到'), "
                        "请假 = 请假 %2 (%1.状态 IS '请假'), 缺勤 = 缺勤 %2 (%1.状态 IS '缺勤') WHERE 课号 = %1.课号; ")
      .arg(row, sign);
}

void createTables(Connection &c) {
  c.exec(QStringLiteral(
      "CREATE TABLE IF NOT EXISTS 出勤汇总(课号 INTEGER PRIMARY KEY, 到 INTEGER NOT NULL DEFAULT 0, "
      "迟到 INTEGER NOT NULL DEFAULT 0, 请假 INTEGER NOT NULL DEFAULT 0, 缺勤 INTEGER NOT NULL DEFAULT 0); "
      "CREATE TABLE IF NOT EXISTS 缺勤连续(编号 TEXT NOT NULL, 班次名称 TEXT NOT NULL, 最长 INTEGER NOT NULL, 最后日期 DATE, "
      "PRIMARY KEY (编号, 班次名称)) WITHOUT ROWID; "
      "CREATE INDEX IF NOT EXISTS 缺勤连续_最长 ON 缺勤连续(最长); "
      "CREATE INDEX IF NOT EXISTS 缺勤连续_班次 ON 缺勤连续(班次名称, 最长); "
      // A year's lessons by day with all that 出勤率 by month needs of them.
      "CREATE INDEX IF NOT EXISTS 课程_出勤 ON 课程(日期, 停课, 课号);"));
}

void createTriggers(Connection &c) {
  const QString markChanged = QStringLiteral("OLD.课号 IS NOT NEW.课号 OR OLD.编号 IS NOT NEW.编号 OR OLD.状态 IS NOT NEW.状态");
  const QString lessonMoved = QStringLiteral("OLD.课号 IS NOT NEW.课号 OR OLD.班次名称 IS NOT NEW.班次名称 OR OLD.日期 IS NOT NEW.日期 "
                                             "OR OLD.开始 IS NOT NEW.开始 OR coalesce(OLD.停课, 0) IS NOT coalesce(NEW.停课, 0)");
  c.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS 考勤_汇总_增 AFTER INSERT ON 考勤 BEGIN %1%2END")
             .arg(counted(u"NEW"_qs, u'+'), runsOfMark(u"NEW"_qs)));
  c.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS 考勤_汇总_改 AFTER UPDATE OF 课号, 编号, 状态 ON 考勤 WHEN %1 BEGIN %2%3%4%5END")
             .arg(markChanged, counted(u"OLD"_qs, u'-'), counted(u"NEW"_qs, u'+'), runsOfMark(u"OLD"_qs), runsOfMark(u"NEW"_qs)));
  c.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS 考勤_汇总_删 AFTER DELETE ON 考勤 BEGIN %1%2END")
             .arg(counted(u"OLD"_qs, u'-'), runsOfMark(u"OLD"_qs)));
  c.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS 课程_汇总_增 AFTER INSERT ON 课程 "
                        "WHEN EXISTS (SELECT 1 FROM 考勤 WHERE 课号 = NEW.课号) BEGIN %1END")
             .arg(runsOfLesson(u"NEW"_qs)));
  c.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS 课程_汇总_改 AFTER UPDATE OF 课号, 班次名称, 日期, 开始, 停课 ON 课程 "
                        "WHEN %1 BEGIN %2%3END")
             .arg(lessonMoved, runsOfLesson(u"OLD"_qs), runsOfLesson(u"NEW"_qs)));
  c.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS 课程_汇总_删 AFTER DELETE ON 课程 BEGIN %1END").arg(runsOfLesson(u"OLD"_qs)));
}

} // namespace

void suspend(Connection &c) {
  for (const char16_t *t : kTriggers)
    c.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(Connection::quoted(QString::fromUtf16(t))));
}

void rebuild(Connection &c) {
  // One pass over the marks in 编号 order (the index's; each student's few
  // marks sorted as they go by), counting each lesson's marks and each
  // student's runs in each class: a whole school's window functions in the
  // engine cost several times this.
  c.exec(QStringLiteral("DELETE FROM 出勤汇总; DELETE FROM 缺勤连续;"));
  Statement read(c, QStringLiteral("SELECT k.编号, k.课号, k.状态, l.班次名称, l.日期, coalesce(l.停课, 0) "
                                   "FROM 考勤 k INDEXED BY 考勤_编号 LEFT JOIN 课程 l ON l.课号 = k.课号 "
                                   "ORDER BY k.编号, l.班次名称, l.日期, l.开始, l.课号"));
  Statement run(c, QStringLiteral("INSERT INTO 缺勤连续(编号, 班次名称, 最长, 最后日期) VALUES(?, ?, ?, ?)"));
  QHash<qint64, std::array<int, 4>> counts;
  const QString kinds[] = {QStringLiteral("到"), QStringLiteral("迟到"), QStringLiteral("请假"), QStringLiteral("缺勤")};
  QVariant number, klass, last;
  int current = 0, best = 0;
  auto close = [&] {
    if (best > 0) {
      run.reset();
      run.bind(1, number);
      run.bind(2, klass);
      run.bind(3, best);
      run.bind(4, last);
      run.step();
    }
    current = best = 0;
  };
  while (read.step()) {
    const QString kind = read.column(2).toString();
    const int k = int(std::find(std::begin(kinds), std::end(kinds), kind) - std::begin(kinds));
    if (!read.column(1).isNull()) {
      std::array<int, 4> &n = counts[read.column(1).toLongLong()];
      if (k < 4)
        ++n[k];
    }
    // Only held lessons of a class count for a run.
    const QVariant num = read.column(0), cls = read.column(3);
    if (num.isNull() || cls.isNull() || read.column(5).toLongLong() != 0)
      continue;
    if (num != number || cls != klass) {
      close();
      number = num;
      klass = cls;
    }
    current = k == 3 ? current + 1 : 0;
    if (current > 0 && current >= best) {
      best = current;
      last = read.column(4);
    }
  }
  close();
  Statement count(c, QStringLiteral("INSERT INTO 出勤汇总(课号, 到, 迟到, 请假, 缺勤) VALUES(?, ?, ?, ?, ?)"));
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    count.reset();
    count.bind(1, it.key());
    for (int i = 0; i < 4; ++i)
      count.bind(i + 2, it.value()[i]);
    count.step();
  }
  createTriggers(c);
}

void ensure(Connection &c) {
  QStringList names = {u"出勤汇总"_qs, u"缺勤连续"_qs};
  for (const char16_t *t : kTriggers)
    names << QString::fromUtf16(t);
  Statement s(c, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('%1')").arg(names.join(u"','")));
  s.step();
  if (s.column(0).toInt() == names.size())
    return;
  Transaction tx(c);
  createTables(c);
  suspend(c);
  rebuild(c);
  tx.commit();
}

} // namespace MarkSummary
