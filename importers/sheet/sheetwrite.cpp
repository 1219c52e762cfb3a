/*
 * Turns a sheet's preview into one import batch of new students, and records what became of each
 * row. Every row is written with a fresh number, or counted as refused or as not chosen, and each
 * gets an Outcome in sheet order. Rows are added to the batch as the loop walks them, and only
 * batch.finish() at the end commits them, so a cancel thrown before that leaves the database
 * unchanged. The summary sentence is built last from the three counts.
 */
#include "sheetwrite.h"

#include "data/errors.h"

namespace SheetImport {

Written write(Connection &c, const Preview &p, const QVector<bool> &chosen, const QString &source,
              const std::atomic<bool> *cancel, const Import::Progress &progress) {
  const QString students = QStringLiteral("学员基本信息");
  // Every field named in every row (empty ones as NULL): the rows go out
  // together, one statement for all.
  QStringList columns{QStringLiteral("编号")};
  for (const FieldInfo &f : studentFields())
    columns << f.column;
  Import::Batch batch(c, Import::Kind::Spreadsheet, source);
  batch.setCancel(cancel);
  Import::TableCounts &counts = batch.counts().of(students);
  Written w;
  w.outcomes.reserve(p.rows.size());
  const qint64 total = p.rows.size();
  auto stop = [&](qint64 done) {
    return (cancel && cancel->load()) || (progress && !progress(done, total));
  };
  for (qint64 i = 0; i < total; ++i) {
    // The check runs every 256 rows and once more after the loop, so progress is reported about
    // total/256 times. Throwing here skips batch.finish().
    if (i % 256 == 0 && stop(i))
      throw EDatabaseError(QStringLiteral("导入已取消，数据库没有改动。"), ErrorKind::Interrupted);
    const RowVerdict &v = p.rows[i];
    Outcome o;
    o.sheetRow = v.sheetRow;
    o.name = v.value(Field::Name).toString();
    // Refusal is tested before the tick, so a refused row is counted as refused even when it is
    // chosen. A chosen vector shorter than p.rows counts the rest as not chosen.
    if (v.refused()) {
      o.reason = v.text();
      ++w.refused;
      ++counts.leftOut;
    } else if (i >= chosen.size() || !chosen[i]) {
      o.reason = QStringLiteral("没有勾选");
      ++w.unchosen;
      ++counts.skipped;
    } else {
      o.number = batch.newStudentNumber();
      QVariantList values{o.number};
      for (const FieldInfo &f : studentFields())
        values << v.values[size_t(f.field)];
      batch.add(students, columns, values);
      ++w.added;
    }
    w.outcomes << o;
  }
  if (stop(total))
    throw EDatabaseError(QStringLiteral("导入已取消，数据库没有改动。"), ErrorKind::Interrupted);
  batch.finish();
  w.batch = batch.number();
  QStringList left;
  if (w.refused)
    left << QStringLiteral("不能导入 %1 行").arg(w.refused);
  if (w.unchosen)
    left << QStringLiteral("没有勾选 %1 行").arg(w.unchosen);
  w.summary = QStringLiteral("已导入（第 %1 批）：新增学员 %2 人%3。")
                  .arg(w.batch)
                  .arg(w.added)
                  .arg(left.isEmpty() ? QString() : QStringLiteral("；") + left.join(u"，"));
  return w;
}

} // namespace SheetImport
