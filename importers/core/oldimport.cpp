#include "oldimport.h"

#include "data/connection.h"
#include "platform/clock.h"
#include "platform/usererror.h"

#include "backup/archivereader.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QSet>
#include <algorithm>
#include <optional>
#include <span>

namespace OldImport {

using OldFile::OldTable;
using OldFile::Row;

QString choiceText(Choice c) {
  switch (c) {
  case Choice::Ours: return QStringLiteral("保留本系统的");
  case Choice::Theirs: return QStringLiteral("采用旧文件的");
  case Choice::Both: return QStringLiteral("两者都保留");
  }
  return {};
}

Choice Choices::of(OldTable t, qint64 row) const {
  const QHash<qint64, Choice> &own = t == OldTable::Classes ? classes : students;
  return own.value(row, all);
}

struct Preview::Kept {
  std::shared_ptr<OldFile::ArchivedDatabase> archive; // keeps the record read out while the preview lives
  qint64 size = 0;
  QDateTime modified;
  QVector<bool> taken[OldFile::kTables]; // per column of the mapping: found in the file, of a type that converts
  QVector<Row> classes, schools, expenses;
  // The students as read, when the file has no more than keepStudents;
  // otherwise empty, and the write reads the file again.
  QVector<Row> students;
  bool studentsKept = false;
  QHash<QString, qint64> highest; // per day ("yyyymmdd"): the highest sequence among the file's valid numbers
  qint64 rows[OldFile::kTables] = {};
};

namespace {

const QString kStudents = QStringLiteral("学员基本信息");
const QString kClasses = QStringLiteral("开班计划");
const QString kSchools = QStringLiteral("学校列表");
const QString kExpenses = QStringLiteral("支出");

// Where the columns of a table stand in Row::values.
enum StudentColumn { kNumber = 0, kName = 1, kClass = 13 };
enum ClassColumn { kClassName = 0, kStart = 1 };

QVector<const OldFile::MappingEntry *> entriesOf(OldTable t) {
  QVector<const OldFile::MappingEntry *> l;
  for (const OldFile::MappingEntry &e : OldFile::mapping())
    if (e.table == t)
      l << &e;
  return l;
}

// The columns of `t` that the file has in a type that converts.
QVector<bool> takenColumns(const OldFile::Inspection &in, OldTable t) {
  const auto entries = entriesOf(t);
  QVector<bool> taken(entries.size(), in.table(t) != nullptr);
  for (const OldFile::Gap &g : in.gaps) {
    if (g.kind != OldFile::Gap::Kind::MissingColumn && g.kind != OldFile::Gap::Kind::OtherType)
      continue;
    if (g.table.compare(OldFile::oldTableName(t), Qt::CaseInsensitive) != 0)
      continue;
    for (int i = 0; i < entries.size(); ++i)
      if (QString::fromUtf16(entries[i]->oldColumn) == g.column)
        taken[i] = false;
  }
  return taken;
}

QStringList columnsOf(OldTable t, const QVector<bool> &taken) {
  const QStringList all = OldFile::todaysColumns(t);
  QStringList l;
  for (int i = 0; i < all.size(); ++i)
    if (taken[i])
      l << all[i];
  return l;
}

QVariantList valuesOf(const Row &r, const QVector<bool> &taken) {
  QVariantList l;
  for (int i = 0; i < taken.size(); ++i)
    if (taken[i])
      l << r.values.value(i);
  return l;
}

// The taken values of an imported row and ours (read as lookUp reads them,
// in the taken columns' order) are alike; `skip` is a column left out.
bool sameRow(const QVariantList &theirs, const QVariantList &ours, int skip = -1) {
  for (int i = 0; i < theirs.size(); ++i)
    if (i != skip && !Import::sameValue(theirs[i], ours.value(i)))
      return false;
  return true;
}

QVector<Difference> differences(const QStringList &columns, const QVariantList &theirs, const QVariantList &ours) {
  QVector<Difference> l;
  auto shown = [](const QString &column, const QVariant &v) {
    QString s;
    if ((column == u"培训费" || column == u"资料费" || column == u"金额") && v.typeId() == QMetaType::LongLong) {
      const qint64 fen = v.toLongLong();
      const quint64 a = fen < 0 ? quint64(0) - quint64(fen) : quint64(fen);
      s = (fen < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + u'.' +
          QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
    } else {
      s = Import::shownValue(v);
    }
    return s.size() > 80 ? s.left(79) + u'…' : s;
  };
  for (int i = 0; i < theirs.size(); ++i)
    if (!Import::sameValue(theirs[i], ours.value(i)))
      l.append({columns[i], shown(columns[i], ours.value(i)), shown(columns[i], theirs[i])});
  return l;
}

// A student whose 编号 cannot stand as it is (none, not the rule's shape, or
// one the file gave before): the import gives a new one.
bool numberBroken(const Row &r, const QVector<bool> &taken) {
  if (!taken.value(kNumber) || r.values.value(kNumber).toString().isEmpty())
    return true;
  for (const OldFile::RowProblem &p : r.problems)
    if (p.breaksRule && p.column == u"编号")
      return true;
  return false;
}

// Earlier: brought in by an earlier import of an old file, kept beside ours
// under a new 编号 or a new class name; it is here and is not added again.
enum class Fate { New, Same, Conflict, Renumber, LeftOut, Earlier };

std::span<const Row> spanOf(const QVector<Row> &rows) { return {rows.constData(), size_t(rows.size())}; }

// `kept` is the name "`name`（旧版）" or "`name`（旧版N）" that keeping both
// gave a class plan of the file beside ours of the same name.
bool keptBesideAs(const QString &name, const QString &kept) {
  const QString head = name + QStringLiteral("（旧版");
  if (name.isEmpty() || !kept.startsWith(head) || !kept.endsWith(u'）'))
    return false;
  for (QChar ch : QStringView(kept).mid(head.size(), kept.size() - head.size() - 1))
    if (ch < u'0' || ch > u'9')
      return false;
  return true;
}

// Students a piece at a time, set against ours by 编号 (one statement),
// and those without a number of their own by 姓名.
struct StudentSide {
  QVector<bool> taken;
  QStringList columns; // the taken ones
  QSet<qint64> broughtIn; // students earlier imports of an old file added
  // Row `f` is the file's row `theirs` as an earlier import of it wrote it:
  // alike but for its 编号 and for its class kept beside ours.
  bool earlier(const QVariantList &theirs, const Import::Found &f, int numberAt, int classAt) const {
    if (!broughtIn.contains(f.key))
      return false;
    for (int i = 0; i < theirs.size(); ++i)
      if (i != numberAt && !Import::sameValue(theirs[i], f.values.value(i)) &&
          !(i == classAt && keptBesideAs(theirs[i].toString(), f.values.value(i).toString())))
        return false;
    return true;
  }
  // `own`: rows the import itself wrote, which are not what was here.
  void classify(Connection &c, std::span<const Row> rows, const std::function<bool(qint64)> &own,
                const std::function<void(const Row &, Fate, const Import::Found *)> &each) const {
    const int numberAt = int(columns.indexOf(u"编号"_qs)), nameAt = int(columns.indexOf(u"姓名"_qs));
    const int classAt = int(columns.indexOf(u"参加班次"_qs));
    QStringList numbers;
    for (const Row &r : rows)
      if (!r.damaged() && !numberBroken(r, taken))
        numbers << r.values[kNumber].toString();
    const auto byNumber = Import::lookUp(c, kStudents, u"编号"_qs, numbers, columns);
    // By number first; a student without one, or whose number meets one of
    // ours with other content, is then looked for by name.
    QVector<QPair<Fate, const Import::Found *>> fates;
    fates.reserve(rows.size());
    QStringList names;
    for (const Row &r : rows) {
      Fate fate = Fate::Renumber;
      const Import::Found *first = nullptr;
      if (r.damaged()) {
        fates.append({Fate::LeftOut, nullptr});
        continue;
      }
      if (!numberBroken(r, taken)) {
        bool same = false;
        if (const auto it = byNumber.constFind(r.values[kNumber].toString()); it != byNumber.constEnd())
          for (const Import::Found &f : *it) {
            if (own && own(f.key))
              continue;
            if (!first)
              first = &f;
            same = same || sameRow(valuesOf(r, taken), f.values);
          }
        fate = !first ? Fate::New : same ? Fate::Same : Fate::Conflict;
      }
      if ((fate == Fate::Renumber || (fate == Fate::Conflict && !broughtIn.isEmpty())) && nameAt >= 0 &&
          !r.values[kName].toString().isEmpty())
        names << r.values[kName].toString();
      fates.append({fate, first});
    }
    const auto byName = Import::lookUp(c, kStudents, u"姓名"_qs, names, columns);
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row &r = rows[i];
      auto [fate, found] = fates[i];
      if (fate == Fate::Renumber || fate == Fate::Conflict) {
        const QVariantList theirs = valuesOf(r, taken);
        for (const Import::Found &f : byName.value(r.values[kName].toString())) {
          if (own && own(f.key))
            continue;
          if (earlier(theirs, f, numberAt, classAt)) {
            fate = Fate::Earlier;
            found = &f;
            break;
          }
          // One here of the same name alike in every other column is this
          // student, numbered when the file was brought in before.
          if (fate == Fate::Renumber && sameRow(theirs, f.values, numberAt)) {
            fate = Fate::Same;
            found = &f;
            break;
          }
        }
      }
      each(r, fate, found);
    }
  }
};

// Class plans set against ours by 班次名称 (all of ours read once).
struct ClassSide {
  QVector<bool> taken;
  QStringList columns;
  QHash<QString, QList<Import::Found>> ours;
  QSet<QString> names; // ours and those added
  QSet<qint64> broughtIn; // plans earlier imports of an old file added
  QHash<QString, QString> keptAs; // the file's plans an earlier import kept beside ours, by name: the name given
  void read(Connection &c) {
    for (Import::Found &f : Import::readAll(c, kClasses, columns)) {
      const QString name = f.values.value(0).toString();
      names.insert(name);
      ours[name] << std::move(f);
    }
    broughtIn = Import::addedBefore(c, Import::Kind::OldDatabase, kClasses);
  }
  Fate classify(const Row &r, const Import::Found **mine) {
    *mine = nullptr;
    const QString name = r.values.value(kClassName).toString();
    if (!taken.value(kClassName) || name.isEmpty() || r.damaged())
      return Fate::LeftOut;
    const auto it = ours.constFind(name);
    if (it == ours.constEnd())
      return Fate::New;
    const QVariantList theirs = valuesOf(r, taken);
    for (const Import::Found &f : *it)
      if (sameRow(theirs, f.values))
        return Fate::Same;
    *mine = &it->first();
    // Kept beside ours by an earlier import of the file: it is here (the
    // first name it was given, when it was kept more than once).
    QStringList kept;
    for (auto k = ours.constBegin(); k != ours.constEnd(); ++k)
      if (keptBesideAs(name, k.key()))
        kept << k.key();
    std::sort(kept.begin(), kept.end(), [](const QString &a, const QString &b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    for (const QString &as : kept)
      for (const Import::Found &f : ours[as])
        if (broughtIn.contains(f.key) && sameRow(theirs, f.values, 0)) {
          keptAs.insert(name, as);
          *mine = &f;
          return Fate::Earlier;
        }
    return Fate::Conflict;
  }
};

// An expense as the ledger compares it: item, amount, day and handler.
QString expenseKey(const QVariantList &values) {
  QStringList parts;
  for (const QVariant &v : values)
    parts << (v.typeId() == QMetaType::Bool ? QString::number(v.toBool()) : Import::shownValue(v));
  return parts.join(QChar(0x1f));
}

// A row of the file that meets one of ours with other content (its key is
// its first column: 编号, 班次名称).
Conflict conflictOf(const Row &r, const QStringList &columns, const QVector<bool> &taken, const Import::Found &ours,
                    const QString &oursLabel, const QString &theirsLabel) {
  Conflict k;
  k.table = r.table;
  k.row = r.number;
  k.key = r.values.value(0).toString();
  k.ours = oursLabel;
  k.theirs = theirsLabel;
  k.differences = differences(columns, valuesOf(r, taken), ours.values);
  return k;
}

// The schools here, by name.
QSet<QString> schoolsHere(Connection &c, const QVector<bool> &taken) {
  QSet<QString> names;
  if (taken.value(0))
    for (const Import::Found &f : Import::readAll(c, kSchools, {QStringLiteral("学校")}))
      names.insert(f.values.value(0).toString());
  return names;
}

// The ledger here: how many of each expense it holds.
QHash<QString, int> ledgerHere(Connection &c, const QStringList &columns) {
  QHash<QString, int> ledger;
  if (!columns.isEmpty())
    for (const Import::Found &f : Import::readAll(c, kExpenses, columns))
      ++ledger[expenseKey(f.values)];
  return ledger;
}

QString dateText(const QVariant &v) {
  return v.typeId() == QMetaType::QDate ? v.toDate().toString(u"yyyy-MM-dd") : QStringLiteral("无日期");
}

bool isArchive(const QString &path) {
  if (OldFile::isAccessFile(path))
    return false;
  const QString suffix = QFileInfo(path).suffix().toLower();
  return suffix == u"bck";
}

// Runs the reader over `database`, handing rows to `sink` (which may throw:
// the reading then stops, and the error is raised once the reader has
// ended). Forwards progress and cancel.
OldFile::ReadResult readRows(const QString &database, const Options &o, const std::function<void(Row &&)> &sink) {
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  OldFile::Options ro = o.reading;
  ro.cancel = &stop;
  ro.progress = [&](qint64 done, qint64 total) {
    if ((o.cancel && o.cancel->load()) || (o.progress && !o.progress(done, total)))
      stop = true;
  };
  OldFile::ReadResult r = OldFile::read(
      database,
      [&](Row &&row) {
        if (stop.load())
          return;
        if (o.cancel && o.cancel->load()) {
          stop = true;
          return;
        }
        try {
          sink(std::move(row));
        } catch (...) {
          failure = std::current_exception();
          stop = true;
        }
      },
      ro);
  if (failure)
    std::rethrow_exception(failure);
  return r;
}

QString describeSource(const Preview &p) {
  const QString shown = QDir::toNativeSeparators(QFileInfo(p.source).absoluteFilePath());
  return p.archiveRecord.isEmpty() ? shown : QStringLiteral("%1（%2）").arg(shown, p.archiveRecord);
}

void initLines(Preview &p) {
  p.tables.clear();
  for (int k = 0; k < OldFile::kTables; ++k) {
    TableLine l;
    l.table = OldTable(k);
    l.name = OldFile::oldTableName(l.table);
    p.tables << l;
  }
}

} // namespace

namespace {

// What the preview says of each table, once its rows are counted.
void describeLines(Preview &p) {
  for (TableLine &l : p.tables) {
    if (!l.present) {
      l.plan = QStringLiteral("旧文件中没有这张表，没有可导入的内容。");
      continue;
    }
    switch (l.table) {
    case OldTable::Students:
      l.plan = QStringLiteral("新增 %1 位（其中给新编号 %2 位），编号和内容都相同而跳过 %3 位，编号相同而内容不同 %4 位（见“冲突”）。")
                   .arg(l.added).arg(l.renumbered).arg(l.same).arg(l.conflicts);
      if (l.leftOut > 0)
        l.plan += QStringLiteral("已损坏而不导入 %1 位（见“不能照原样导入的”）。").arg(l.leftOut);
      if (l.earlier > 0)
        l.plan += QStringLiteral("跳过的学员中有 %1 位是以前导入这个文件时用了新编号（或随班次改了名）的，不再重复导入。").arg(l.earlier);
      break;
    case OldTable::Classes:
      l.plan = QStringLiteral("新增 %1 个，名称和内容都相同而跳过 %2 个，名称相同而内容不同 %3 个（见“冲突”），没有班次名称而不导入 %4 个。")
                   .arg(l.added).arg(l.same).arg(l.conflicts).arg(l.leftOut);
      if (l.earlier > 0)
        l.plan += QStringLiteral("跳过的班次中有 %1 个是以前导入这个文件时改名保留的（“名称（旧版）”），不再重复导入。").arg(l.earlier);
      break;
    case OldTable::Schools:
      l.plan = QStringLiteral("按名称合并：新增 %1 个，本系统已有而跳过 %2 个，名称为空而不导入 %3 行。")
                   .arg(l.added).arg(l.same).arg(l.leftOut);
      break;
    case OldTable::Expenses:
      l.plan = QStringLiteral("逐条添加：新增 %1 笔，本系统已有完全相同的而跳过 %2 笔。").arg(l.added).arg(l.same);
      if (l.leftOut > 0)
        l.plan += QStringLiteral("不导入 %1 笔（没有可以导入的列，或已损坏，见“不能照原样导入的”）。").arg(l.leftOut);
      break;
    case OldTable::Counter:
      l.plan = QStringLiteral("不导入：本系统的每日计数照旧；导入了今天的编号时，计数接着其中最大的继续。");
      break;
    case OldTable::Choosable:
    case OldTable::Shown:
      l.plan = QStringLiteral("不导入：保留本系统现在的查询显示字段设置。");
      break;
    }
  }
}

} // namespace

const QStringList &decisions() {
  static const QStringList l{
      QStringLiteral("学员基本信息：编号本系统没有的新增；编号相同、内容也相同的跳过；编号相同而内容不同的列在“冲突”中，"
                     "由您逐行或一并选择：保留本系统的、采用旧文件的，或两者都保留（旧文件的学员用今天的新编号）。"
                     "没有编号、编号不合“年月日 + 三位序号”、或与旧文件前面的行重复的，给新编号。"),
      QStringLiteral("开班计划：班次名称本系统没有的新增；名称和内容都相同的跳过；名称相同而内容不同的同样由您选择，"
                     "两者都保留时旧文件的班次改名为“名称（旧版）”，导入的学员随之改到新名称下；没有班次名称的不导入。"),
      QStringLiteral("学校列表：按名称合并，本系统已有的学校不重复添加，名称为空的不导入。"),
      QStringLiteral("支出：逐条添加；与本系统已有的一笔完全相同（项目、金额、日期、经手人都相同）的跳过，已有几笔就跳过几笔。"),
      QStringLiteral("记数：旧文件的计数不导入；导入后本系统的每日计数接着今天已用过的最大编号继续，编号不会重复。"),
      QStringLiteral("可选字段、显示字段：不导入，保留本系统现在的设置。"),
      QStringLiteral("金额：旧版的货币有四位小数，导入后精确到分，不足一分的部分四舍五入（见“问题”）；日期只取年月日。"),
  };
  return l;
}

bool archiveHoldsAccessFile(const QString &archive, int index, const Restore::Options &options) {
  // The record's first bytes go into a buffer; once it holds enough the
  // reading stops.
  ArchiveReader reader(archive);
  reader.locateVolume = options.locateVolume;
  QBuffer head;
  head.open(QIODevice::WriteOnly);
  int record = -1;
  reader.sinkFor = [&](const ArchiveReader::Entry &) -> QIODevice * { return ++record == index ? &head : nullptr; };
  reader.progress = [&](qint64) { return head.size() < 4096 && record <= index; };
  reader.read();
  if (head.size() < 24)
    return false;
  QTemporaryFile file(QDir::temp().filePath(QStringLiteral("tessaly-head-XXXXXX")));
  if (!file.open() || file.write(head.data()) != head.size() || !file.flush())
    return false;
  return OldFile::isAccessFile(file.fileName());
}

Preview preview(Connection &c, const QString &source, const Options &o) {
  Preview p;
  p.source = source;
  initLines(p);
  p.decisions = decisions();
  auto kept = std::make_shared<Preview::Kept>();
  if (isArchive(source)) {
    try {
      kept->archive = std::make_shared<OldFile::ArchivedDatabase>(source, QStringLiteral("vindero.mdb"), o.archive);
    } catch (const EUserError &e) {
      p.sentence = e.text();
      return p;
    }
    p.database = kept->archive->path();
    p.archiveRecord = QStringLiteral("备份中的 %1，%2").arg(kept->archive->recordName(),
                                                         kept->archive->recordDate().toString(u"yyyy-MM-dd hh:mm"));
    if (!OldFile::isAccessFile(p.database)) {
      p.sentence = QStringLiteral("备份 %1 中的 %2 不是旧版程序的 Access 数据库，不需要导入：请用“数据恢复”恢复它。")
                       .arg(QDir::toNativeSeparators(source), kept->archive->recordName());
      return p;
    }
  } else {
    p.database = source;
  }
  {
    const QFileInfo fi(p.database);
    kept->size = fi.size();
    kept->modified = fi.lastModified();
  }
  // What the file is and which of its columns can be taken, before any row.
  OldFile::Options ro = o.reading;
  ro.cancel = o.cancel;
  const OldFile::Inspection in = OldFile::inspect(p.database, ro);
  p.inspection = in;
  if (!in.isSchoolFile()) {
    p.sentence = in.sentence;
    return p;
  }
  for (int k = 0; k < OldFile::kTables; ++k) {
    kept->taken[k] = takenColumns(in, OldTable(k));
    p.tables[k].present = in.table(OldTable(k)) != nullptr;
  }
  for (const OldFile::Gap &g : in.gaps) {
    const bool notTaken = g.table == OldFile::oldTableName(OldTable::Counter) ||
                          g.table == OldFile::oldTableName(OldTable::Choosable) ||
                          g.table == OldFile::oldTableName(OldTable::Shown);
    if (!notTaken)
      p.gaps << g;
  }
  StudentSide students{kept->taken[int(OldTable::Students)], columnsOf(OldTable::Students, kept->taken[int(OldTable::Students)]), {}};
  try {
    students.broughtIn = Import::addedBefore(c, Import::Kind::OldDatabase, kStudents);
  } catch (const EUserError &e) {
    p.sentence = QStringLiteral("预览时无法读取本系统的数据：%1").arg(EUserError::compose(e.text(), e.detail()));
    return p;
  }

  // The rows, a piece at a time: students set against ours as they come,
  // the small tables kept for the write.
  QVector<Row> piece;
  auto listProblems = [&](const Row &r) {
    if (r.table == OldTable::Counter || r.table == OldTable::Choosable || r.table == OldTable::Shown)
      return; // not taken: what is wrong with them changes nothing here
    for (const OldFile::RowProblem &pr : r.problems) {
      if (++p.problemCount > kMaxListed)
        continue;
      QString s = pr.sentence;
      if (pr.breaksRule && r.table == OldTable::Students && pr.column == u"编号")
        s += QStringLiteral("导入时给新编号（本系统已有同一位学员的除外）。");
      else if (pr.breaksRule && r.table == OldTable::Classes)
        s += QStringLiteral("这个班次不导入。");
      p.problems << s;
    }
  };
  auto flushStudents = [&] {
    students.classify(c, spanOf(piece), {}, [&](const Row &r, Fate fate, const Import::Found *ours) {
      TableLine &l = p.tables[int(OldTable::Students)];
      switch (fate) {
      case Fate::New: ++l.added; break;
      case Fate::Renumber:
        ++l.added;
        ++l.renumbered;
        break;
      case Fate::Same: ++l.same; break;
      case Fate::Earlier:
        ++l.same;
        ++l.earlier;
        break;
      case Fate::LeftOut: ++l.leftOut; break;
      case Fate::Conflict: {
        ++l.conflicts;
        const int nameAt = int(students.columns.indexOf(u"姓名"_qs));
        p.conflicts << conflictOf(r, students.columns, students.taken, *ours,
                                  nameAt >= 0 ? ours->values.value(nameAt).toString() : QString(), r.values.value(kName).toString());
        break;
      }
      }
    });
    // Kept for the write while the file is small enough to hold; once it
    // is not, the write reads it again and nothing is kept.
    if (kept->studentsKept && kept->students.size() + piece.size() <= o.keepStudents) {
      for (Row &r : piece)
        kept->students << std::move(r);
    } else {
      kept->studentsKept = false;
      kept->students = {};
    }
    piece.clear();
  };
  kept->studentsKept = true;
  OldFile::ReadResult read;
  try {
    read = readRows(p.database, o, [&](Row &&r) {
      listProblems(r);
      kept->rows[int(r.table)]++;
      switch (r.table) {
      case OldTable::Students:
        if (!numberBroken(r, students.taken)) {
          const QString number = r.values[kNumber].toString();
          qint64 &high = kept->highest[number.left(8)];
          high = std::max(high, QStringView(number).mid(8).toLongLong());
        }
        piece << std::move(r);
        if (piece.size() >= 1000)
          flushStudents();
        break;
      case OldTable::Classes: kept->classes << std::move(r); break;
      case OldTable::Schools: kept->schools << std::move(r); break;
      case OldTable::Expenses: kept->expenses << std::move(r); break;
      default: break;
      }
    });
    if (read.ok())
      flushStudents();
  } catch (const std::exception &e) {
    const auto *u = dynamic_cast<const EUserError *>(&e);
    p.sentence = QStringLiteral("预览时无法读取本系统的数据：%1")
                     .arg(u ? EUserError::compose(u->text(), u->detail()) : QString::fromUtf8(e.what()));
    return p;
  }
  p.inspection = read.inspection;
  if (!read.ok()) {
    p.sentence = read.inspection.verdict == OldFile::Verdict::Cancelled ? QStringLiteral("已取消预览，什么也没有写入。")
                                                                       : read.sentence;
    return p;
  }
  if (read.inspection.gaps.size() != in.gaps.size()) {
    p.sentence = QStringLiteral("文件%1在读取时被改动了，请关闭使用它的程序后再试。").arg(QDir::toNativeSeparators(source));
    return p;
  }
  for (int k = 0; k < OldFile::kTables; ++k)
    p.tables[k].rows = kept->rows[k];

  // The small tables against ours.
  try {
    ClassSide classes{kept->taken[int(OldTable::Classes)], columnsOf(OldTable::Classes, kept->taken[int(OldTable::Classes)]), {}, {}};
    classes.read(c);
    TableLine &cl = p.tables[int(OldTable::Classes)];
    for (const Row &r : kept->classes) {
      const Import::Found *ours = nullptr;
      switch (classes.classify(r, &ours)) {
      case Fate::New: ++cl.added; break;
      case Fate::Same: ++cl.same; break;
      case Fate::Earlier:
        ++cl.same;
        ++cl.earlier;
        break;
      case Fate::LeftOut: ++cl.leftOut; break;
      case Fate::Renumber: break;
      case Fate::Conflict: {
        ++cl.conflicts;
        const int startAt = int(classes.columns.indexOf(u"开始时间"_qs));
        p.conflicts << conflictOf(r, classes.columns, classes.taken, *ours,
                                  startAt >= 0 ? QStringLiteral("开课 %1").arg(dateText(ours->values.value(startAt))) : QString(),
                                  QStringLiteral("开课 %1").arg(dateText(r.values.value(kStart))));
        break;
      }
      }
    }
    const QVector<bool> &schoolTaken = kept->taken[int(OldTable::Schools)];
    QSet<QString> schools = schoolsHere(c, schoolTaken);
    TableLine &sl = p.tables[int(OldTable::Schools)];
    for (const Row &r : kept->schools) {
      const QString name = schoolTaken.value(0) && !r.damaged() ? r.values.value(0).toString() : QString();
      if (name.isEmpty())
        ++sl.leftOut;
      else if (schools.contains(name))
        ++sl.same;
      else {
        ++sl.added;
        schools.insert(name);
      }
    }
    const QVector<bool> &expenseTaken = kept->taken[int(OldTable::Expenses)];
    const QStringList expenseColumns = columnsOf(OldTable::Expenses, expenseTaken);
    QHash<QString, int> ledger = ledgerHere(c, expenseColumns);
    TableLine &el = p.tables[int(OldTable::Expenses)];
    for (const Row &r : kept->expenses) {
      int &here = ledger[expenseKey(valuesOf(r, expenseTaken))];
      if (expenseColumns.isEmpty() || r.damaged()) {
        ++el.leftOut; // none of its columns can be taken, or not as it stands
      } else if (here > 0) {
        --here;
        ++el.same;
      } else {
        ++el.added;
      }
    }
  } catch (const EUserError &e) {
    p.sentence = QStringLiteral("预览时无法读取本系统的数据：%1").arg(EUserError::compose(e.text(), e.detail()));
    return p;
  }
  for (const OldTable t : {OldTable::Students, OldTable::Schools, OldTable::Classes, OldTable::Expenses})
    p.tables[int(t)].target = OldFile::oldTableName(t);
  describeLines(p);
  p.kept = kept;
  p.ok = true;
  return p;
}

Result write(Connection &c, const Preview &p, const Choices &choices, const Options &o) {
  if (!p.ok || !p.kept)
    throw EUserError(p.sentence.isEmpty() ? QStringLiteral("没有可导入的内容。") : p.sentence);
  const Preview::Kept &kept = *p.kept;
  {
    const QFileInfo fi(p.database);
    if (!fi.exists() || fi.size() != kept.size || fi.lastModified() != kept.modified)
      throw EUserError(QStringLiteral("文件%1在预览之后被改动过，没有导入。请重新选择文件，看过新的预览再导入。")
                           .arg(QDir::toNativeSeparators(p.source)));
  }
  Import::Batch batch(c, Import::Kind::OldDatabase, describeSource(p));
  batch.setCancel(o.cancel);
  Import::Counts &counts = batch.counts();
  for (const QString &t : {kStudents, kClasses, kSchools, kExpenses})
    counts.of(t);
  // Numbers of today the file holds are its own: new ones come after them.
  batch.reserveToday(kept.highest.value(Clock::today().toString(u"yyyyMMdd")));
  const qint64 total = kept.rows[int(OldTable::Students)] + kept.classes.size() + kept.schools.size() + kept.expenses.size();
  qint64 done = 0;
  auto step = [&](qint64 n) {
    done += n;
    if ((o.cancel && o.cancel->load()) || (o.progress && !o.progress(done, total)))
      throw EDatabaseError(QStringLiteral("导入已取消，数据库没有改动。"), ErrorKind::Interrupted);
  };

  // What earlier imports brought in, as it was before this one adds to it.
  const QVector<bool> &taken = kept.taken[int(OldTable::Students)];
  StudentSide students{taken, columnsOf(OldTable::Students, taken), Import::addedBefore(c, Import::Kind::OldDatabase, kStudents)};

  // Class plans first: a plan kept beside ours under a new name takes its
  // students with it.
  QHash<QString, QString> renamed;
  {
    ClassSide classes{kept.taken[int(OldTable::Classes)], columnsOf(OldTable::Classes, kept.taken[int(OldTable::Classes)]), {}, {}};
    classes.read(c);
    for (const Row &r : kept.classes) {
      const Import::Found *ours = nullptr;
      const QVariantList values = valuesOf(r, classes.taken);
      const Fate fate = classes.classify(r, &ours);
      if (fate == Fate::LeftOut) {
        ++counts.of(kClasses).leftOut;
        continue;
      }
      if (fate == Fate::Same || fate == Fate::Earlier) {
        ++counts.of(kClasses).skipped;
        // Its students follow it where it was kept, as they did then.
        if (fate == Fate::Earlier && !renamed.contains(r.values[kClassName].toString()))
          renamed.insert(r.values[kClassName].toString(), classes.keptAs.value(r.values[kClassName].toString()));
        continue;
      }
      if (fate == Fate::New) {
        batch.add(kClasses, classes.columns, values);
        classes.names.insert(r.values[kClassName].toString());
        continue;
      }
      const QString name = r.values[kClassName].toString();
      switch (choices.of(OldTable::Classes, r.number)) {
      case Choice::Ours: ++counts.of(kClasses).skipped; break;
      case Choice::Theirs:
        // Two plans of the file with one name (the old program allowed it):
        // the first takes our row, the next stand beside it as they did there.
        if (batch.replaced(kClasses, ours->key))
          batch.add(kClasses, classes.columns, values);
        else
          batch.replace(kClasses, ours->key, classes.columns, values);
        break;
      case Choice::Both: {
        QString fresh = name + QStringLiteral("（旧版）");
        for (int n = 2; classes.names.contains(fresh); ++n)
          fresh = name + QStringLiteral("（旧版%1）").arg(n);
        classes.names.insert(fresh);
        if (!renamed.contains(name))
          renamed.insert(name, fresh);
        QVariantList mine = values;
        mine[0] = fresh;
        batch.add(kClasses, classes.columns, mine);
        ++counts.of(kClasses).renamed;
        break;
      }
      }
    }
    step(kept.classes.size());
  }
  {
    const QVector<bool> &taken = kept.taken[int(OldTable::Schools)];
    QSet<QString> schools = schoolsHere(c, taken);
    for (const Row &r : kept.schools) {
      const QString name = taken.value(0) && !r.damaged() ? r.values.value(0).toString() : QString();
      if (name.isEmpty()) {
        ++counts.of(kSchools).leftOut;
      } else if (schools.contains(name)) {
        ++counts.of(kSchools).skipped;
      } else {
        batch.add(kSchools, {QStringLiteral("学校")}, {name});
        schools.insert(name);
      }
    }
    step(kept.schools.size());
  }
  {
    const QVector<bool> &taken = kept.taken[int(OldTable::Expenses)];
    const QStringList columns = columnsOf(OldTable::Expenses, taken);
    QHash<QString, int> ledger = ledgerHere(c, columns);
    for (const Row &r : kept.expenses) {
      const QVariantList values = valuesOf(r, taken);
      int &here = ledger[expenseKey(values)];
      if (columns.isEmpty() || r.damaged()) {
        ++counts.of(kExpenses).leftOut;
      } else if (here > 0) {
        --here;
        ++counts.of(kExpenses).skipped;
      } else {
        batch.add(kExpenses, columns, values);
      }
    }
    step(kept.expenses.size());
  }

  // Students, a piece at a time: as the preview kept them, or read again
  // from a file too large to keep.
  const int numberAt = int(students.columns.indexOf(u"编号"_qs));
  const int classAt = int(students.columns.indexOf(u"参加班次"_qs));
  QStringList withNumber = students.columns;
  if (numberAt < 0)
    withNumber.prepend(QStringLiteral("编号"));
  QVector<Row> piece;
  auto writeStudents = [&](std::span<const Row> rows) {
    students.classify(c, rows, [&](qint64 key) { return batch.added(kStudents, key); },
                      [&](const Row &r, Fate fate, const Import::Found *ours) {
      QVariantList values = valuesOf(r, taken);
      if (classAt >= 0)
        if (const auto it = renamed.constFind(values[classAt].toString()); it != renamed.constEnd())
          values[classAt] = *it;
      auto addNew = [&] {
        if (numberAt >= 0) {
          values[numberAt] = batch.newStudentNumber();
          batch.add(kStudents, students.columns, values);
        } else {
          values.prepend(batch.newStudentNumber());
          batch.add(kStudents, withNumber, values);
        }
        ++counts.of(kStudents).renamed;
      };
      switch (fate) {
      case Fate::New: batch.add(kStudents, students.columns, values); break;
      case Fate::Renumber: addNew(); break;
      case Fate::Same:
      case Fate::Earlier: ++counts.of(kStudents).skipped; break;
      case Fate::LeftOut: ++counts.of(kStudents).leftOut; break;
      case Fate::Conflict:
        switch (choices.of(OldTable::Students, r.number)) {
        case Choice::Ours: ++counts.of(kStudents).skipped; break;
        case Choice::Theirs: batch.replace(kStudents, ours->key, students.columns, values); break;
        case Choice::Both: addNew(); break;
        }
        break;
      }
    });
    step(qint64(rows.size()));
  };
  if (kept.studentsKept) {
    // The rows the preview read, a thousand at a time as they came then.
    const std::span<const Row> all(kept.students.constData(), size_t(kept.students.size()));
    for (size_t at = 0; at < all.size(); at += 1000)
      writeStudents(all.subspan(at, std::min<size_t>(1000, all.size() - at)));
  } else {
    Options reading = o;
    reading.progress = nullptr; // the write's own steps say how far it is
    const OldFile::ReadResult read = readRows(p.database, reading, [&](Row &&r) {
      if (r.table != OldTable::Students)
        return;
      piece << std::move(r);
      if (piece.size() >= 1000) {
        writeStudents(spanOf(piece));
        piece.clear();
      }
    });
    if (!read.ok()) {
      if (read.inspection.verdict == OldFile::Verdict::Cancelled || (o.cancel && o.cancel->load()))
        throw EDatabaseError(QStringLiteral("导入已取消，数据库没有改动。"), ErrorKind::Interrupted);
      throw EUserError(read.sentence + QStringLiteral("数据库没有改动。"));
    }
    if (read.rows[int(OldTable::Students)] != kept.rows[int(OldTable::Students)])
      throw EUserError(QStringLiteral("文件%1在预览之后被改动过，没有导入。").arg(QDir::toNativeSeparators(p.source)));
    writeStudents(spanOf(piece));
    piece.clear();
  }
  // Every row the preview counted has met its fate here: a row that went
  // nowhere would be lost without a word, so the import stops instead.
  for (const OldTable t : {OldTable::Students, OldTable::Classes, OldTable::Schools, OldTable::Expenses}) {
    const Import::TableCounts n = counts.value(OldFile::oldTableName(t));
    if (n.added + n.replaced + n.skipped + n.leftOut != kept.rows[int(t)])
      throw EUserError(QStringLiteral("表“%1”的 %2 行中只有 %3 行有了去处，与预览不符，导入已停止，数据库没有改动。")
                           .arg(OldFile::oldTableName(t))
                           .arg(kept.rows[int(t)])
                           .arg(n.added + n.replaced + n.skipped + n.leftOut));
  }
  batch.finish();
  Result result;
  result.batch = batch.number();
  result.counts = batch.counts();
  result.summary = QStringLiteral("已导入（第 %1 批）：%2。").arg(result.batch).arg(result.counts.text());
  return result;
}

} // namespace OldImport
