#include "preview.h"

#include "data/connection.h"
#include "students/duplicates.h"
#include "students/idnumber.h"

#include <QHash>

#include <atomic>
#include <optional>
#include <thread>
#include <QSet>

namespace SheetImport {

namespace {
constexpr size_t kName = size_t(Field::Name), kSex = size_t(Field::Sex), kBirth = size_t(Field::Birth),
                 kId = size_t(Field::Identity), kPhone = size_t(Field::Phone), kClass = size_t(Field::ClassName);

Note doubt(Field f, const QString &t) { return Note{Note::Doubt, f, t}; }
Note refusal(Field f, const QString &t) { return Note{Note::Refusal, f, t}; }

QString pairKey(const QString &name, const QString &phone) { return name + QChar(0x1f) + phone; }

// Stored students that look like the sheet's: the same 身份证号, or the same
// 姓名 and 电话, the first stored of them, as students/duplicates finds them.
class LookAlikes {
public:
  LookAlikes(Connection &c, PreviewOptions::LookUp how, qint64 sheetRows) : m_c(c) {
    m_rowByRow = how == PreviewOptions::LookUp::RowByRow;
    if (how == PreviewOptions::LookUp::Automatic) {
      Statement s(c, QStringLiteral("SELECT count(*) FROM %1").arg(c.baseTable(QStringLiteral("学员基本信息"))));
      const qint64 stored = s.step() ? s.column(0).toLongLong() : 0;
      // Each question costs a round trip (more on a server); reading the
      // table through costs its size.
      m_rowByRow = sheetRows * (c.isServer() ? 1000 : 100) <= stored;
    }
  }
  void want(const QString &id, const QString &name, const QString &phone) {
    if (!id.isEmpty()) m_ids.insert(id, {});
    if (!name.isEmpty() && !phone.isEmpty()) {
      m_pairs.insert(pairKey(name, phone), {});
      m_names.insert(name);
    }
  }
  // Reads the table through once (when not asking row by row).
  bool prepare(const std::function<bool(qint64, qint64)> &step) {
    if (m_rowByRow || (m_ids.isEmpty() && m_pairs.isEmpty())) return true;
    const QString table = m_c.baseTable(QStringLiteral("学员基本信息")), key = m_c.keyColumn();
    Statement s(m_c, QStringLiteral("SELECT %1, 编号, 姓名, 参加班次, 身份证号, 电话 FROM %2 WHERE %1 > ? ORDER BY %1 LIMIT 20000")
                         .arg(key, table));
    qint64 after = std::numeric_limits<qint64>::min(), seen = 0;
    for (;;) {
      s.bind(1, after);
      int n = 0;
      while (s.step()) {
        ++n;
        after = s.column(0).toLongLong();
        const QString id = s.column(4).toString(), name = s.column(2).toString(), phone = s.column(5).toString();
        auto found = [&] {
          Duplicates::Found f;
          f.key = after;
          f.number = s.column(1).toString();
          f.name = name;
          f.className = s.column(3).toString();
          return f;
        };
        if (!id.isEmpty()) {
          auto it = m_ids.find(id);
          if (it != m_ids.end() && !it->found()) *it = found();
        }
        if (!name.isEmpty() && !phone.isEmpty() && m_names.contains(name)) {
          auto it = m_pairs.find(pairKey(name, phone));
          if (it != m_pairs.end() && !it->found()) *it = found();
        }
      }
      s.reset();
      seen += n;
      if (step && !step(seen, 0)) return false;
      if (n < 20000) break;
    }
    return true;
  }
  Duplicates::Found byIdentity(const QString &id) {
    if (id.isEmpty()) return {};
    return m_rowByRow ? Duplicates::sameIdentity(m_c, id, -1) : m_ids.value(id);
  }
  Duplicates::Found byNameAndPhone(const QString &name, const QString &phone) {
    if (name.isEmpty() || phone.isEmpty()) return {};
    return m_rowByRow ? Duplicates::sameNameAndPhone(m_c, name, phone, -1) : m_pairs.value(pairKey(name, phone));
  }

private:
  Connection &m_c;
  bool m_rowByRow = true;
  QHash<QString, Duplicates::Found> m_ids, m_pairs;
  QSet<QString> m_names; // of the pairs, so that most stored rows are passed over at once
};

struct ClassPlan {
  QString name;     // as 开班计划 has it
  QVariant places;  // 总人数, may be empty
  qint64 stored = -1; // students already in it (read when first needed)
};

// Cells merged down a column (a class written once for the rows it spans):
// the value of the top cell stands in every row of the range, as the sheet
// shows it, whatever the cells under it keep hidden (a spreadsheet keeps
// their old values when asked to).
class MergedDown {
public:
  MergedDown(const Book &book, const Mapping &m) : m_book(book) {
    for (const Merge &g : book.merges) {
      if (g.lastRow <= g.firstRow) continue;
      for (int col = g.firstColumn; col <= g.lastColumn && col < m.fields.size(); ++col)
        if (m.fields[col] != Field::None) m_byColumn[col].push_back(g);
    }
    for (auto &list : m_byColumn)
      std::sort(list.begin(), list.end(), [](const Merge &a, const Merge &b) { return a.firstRow < b.firstRow; });
  }
  bool any() const { return !m_byColumn.isEmpty(); }
  // The cell that stands at (sheetRow, col) when a merge above covers it.
  std::optional<Cell> at(int sheetRow, int col) const {
    const auto it = m_byColumn.constFind(col);
    if (it == m_byColumn.constEnd()) return std::nullopt;
    const QVector<Merge> &list = *it;
    auto m = std::upper_bound(list.begin(), list.end(), sheetRow, [](int r, const Merge &g) { return r < g.firstRow; });
    if (m == list.begin()) return std::nullopt;
    --m;
    if (sheetRow <= m->firstRow || sheetRow > m->lastRow) return std::nullopt;
    const int top = m_book.indexOfSheetRow(m->firstRow);
    if (top < 0) return Cell();
    const Cells cells = m_book.cells(top);
    return col < cells.size() ? cells[col] : Cell();
  }

private:
  const Book &m_book;
  QHash<int, QVector<Merge>> m_byColumn;
};

bool holdsValue(const Cells &cells, const Mapping &m) {
  for (int c = 0; c < m.fields.size() && c < cells.size(); ++c)
    if (m.fields[c] != Field::None && !Values::plainText(cells[c]).isEmpty()) return true;
  return false;
}

// A row that repeats the titles (a long list printed with its titles on every page).
bool repeatsTitles(const Cells &cells, const Mapping &m) {
  int same = 0, mapped = 0;
  for (int c = 0; c < m.fields.size(); ++c) {
    if (m.fields[c] == Field::None) continue;
    ++mapped;
    if (c < cells.size() && !m.titles.value(c).isEmpty() && Values::plainText(cells[c]) == m.titles.value(c)) ++same;
  }
  return mapped > 0 && same == mapped;
}
// The values of row `i` as they would be stored, and what the row itself
// says is wrong or doubtful (what needs the database comes after); none for
// a row that is no student.
std::optional<RowVerdict> judgeRow(const Book &book, int i, const Mapping &mapping, const MergedDown &merged,
                                   const QString &chosen) {
  const bool hasBirth = mapping.columnOf(Field::Birth) >= 0, hasSex = mapping.columnOf(Field::Sex) >= 0;
  const int classColumn = mapping.columnOf(Field::ClassName);
  Cells cells = book.cells(i);
  if (!holdsValue(cells, mapping) || repeatsTitles(cells, mapping)) return std::nullopt;
  if (merged.any()) {
    cells.resize(std::max<qsizetype>(cells.size(), mapping.fields.size()));
    for (int col = 0; col < mapping.fields.size(); ++col)
      if (const std::optional<Cell> top = merged.at(book.sheetRow(i), col)) cells[col] = *top;
  }
  RowVerdict v;
  v.row = i;
  v.sheetRow = book.sheetRow(i);
  Values::DateReading birthRead;
  for (int col = 0; col < mapping.fields.size(); ++col) {
    const Field f = mapping.fields[col];
    if (f == Field::None || col >= cells.size() || cells[col].isNull()) continue;
    const QVariant value = Values::convert(f, cells[col], v.notes);
    if (f == Field::Birth) birthRead = Values::readDate(cells[col]);
    if (!value.isNull()) v.values[size_t(f)] = value;
  }
  const QString name = v.values[kName].toString(), phone = v.values[kPhone].toString();
  const QString id = v.values[kId].toString();

  // What the identity number says, as the front desk shows it.
  if (id.size() == 18) {
    IdNumber::Result r = IdNumber::check(id, v.values[kBirth].toDate());
    if (birthRead.monthOnly && r.birth.isValid() && r.birth.year() == birthRead.date.year() &&
        r.birth.month() == birthRead.date.month()) {
      v.values[kBirth] = r.birth; // the day the number gives, within the month the sheet gives
      birthRead.monthOnly = false;
      r = IdNumber::check(id, r.birth);
    }
    if (r.problem == IdNumber::Problem::NoBirthDate) {
      v.values[kBirth] = r.birth;
      if (hasBirth) v.notes << doubt(Field::Birth, QStringLiteral("出生年月是空的，按身份证号填为 %1。").arg(r.birth.toString(u"yyyy-MM-dd")));
    } else if (r.problem != IdNumber::Problem::None) {
      v.notes << doubt(Field::Identity, IdNumber::describe(r));
    }
    const QString sex = Values::sexOfIdentity(id);
    if (r.problem != IdNumber::Problem::CheckCharacter && !sex.isEmpty()) {
      if (v.values[kSex].isNull()) {
        v.values[kSex] = sex;
        if (hasSex) v.notes << doubt(Field::Sex, QStringLiteral("性别是空的，按身份证号填为%1。").arg(sex));
      } else if (v.values[kSex].toString() != sex) {
        v.notes << doubt(Field::Sex, QStringLiteral("身份证号表明性别是%1，表中写的是%2。").arg(sex, v.values[kSex].toString()));
      }
    }
  }
  if (birthRead.monthOnly && !v.values[kBirth].isNull())
    v.notes << doubt(Field::Birth, QStringLiteral("出生年月只写了年月，日按1日（%1）。").arg(v.values[kBirth].toDate().toString(u"yyyy-MM-dd")));

  // The required fields, as saving a student warns of them.
  if (name.isEmpty()) v.notes << doubt(Field::Name, QStringLiteral("必添项“姓名”是空的。"));
  if (phone.isEmpty()) v.notes << doubt(Field::Phone, QStringLiteral("必添项“联系电话”是空的。"));

  // The class: the row's own, or the one chosen.
  QString cls = classColumn >= 0 ? v.values[kClass].toString() : QString();
  if (cls.isEmpty()) cls = chosen;
  if (cls.isEmpty())
    v.notes << refusal(Field::ClassName, QStringLiteral("没有班次：请在窗口中选择要导入的班次，或在表中给出班次。"));
  v.values[kClass] = cls;
  return v;
}
} // namespace

QVariantMap RowVerdict::columns() const {
  QVariantMap m;
  for (const FieldInfo &f : studentFields())
    if (!values[size_t(f.field)].isNull()) m.insert(f.column, values[size_t(f.field)]);
  return m;
}

bool RowVerdict::refused() const {
  return std::any_of(notes.begin(), notes.end(), [](const Note &n) { return n.kind == Note::Refusal; });
}

bool RowVerdict::doubtful() const { return !refused() && !notes.isEmpty(); }

QString RowVerdict::text() const {
  QStringList t;
  for (const Note &n : notes)
    if (n.kind == Note::Refusal) t << n.text;
  for (const Note &n : notes)
    if (n.kind == Note::Doubt) t << n.text;
  return t.join(QLatin1Char(' '));
}

QVector<int> Preview::importable() const {
  QVector<int> out;
  for (int i = 0; i < rows.size(); ++i)
    if (!rows[i].refused()) out << i;
  return out;
}

Preview buildPreview(const Book &book, const Mapping &mapping, const Target &target, Connection &c,
                     const std::function<bool(qint64, qint64)> &progress, const PreviewOptions &options) {
  Preview p;
  p.problems = mapping.problems();
  const bool hasBirth = mapping.columnOf(Field::Birth) >= 0;
  const QString chosen = Values::folded(target.className);
  if (mapping.titleRow < 0) return p;
  const qint64 total = qint64(book.rowCount() - mapping.titleRow - 1) * 2;
  auto step = [&](qint64 done) { return !progress || progress(done, total); };

  // The values of every row, as they would be stored: the rows are shared
  // among the processor's cores, the progress told from the calling thread.
  const MergedDown merged(book, mapping);
  const int first = mapping.titleRow + 1, count = std::max(0, book.rowCount() - first);
  std::vector<std::optional<RowVerdict>> judged;
  judged.resize(size_t(count));
  std::atomic<bool> stop{false};
  const int workers = options.threads > 0 ? std::min(options.threads, 16)
                      : count < 4096 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  auto work = [&](int worker) {
    for (int block = worker; !stop.load(std::memory_order_relaxed) && block * 1024 < count; block += workers) {
      if (worker == 0 && !step(qint64(block) * 1024)) stop = true;
      for (int k = block * 1024; k < std::min(count, block * 1024 + 1024); ++k)
        judged[size_t(k)] = judgeRow(book, first + k, mapping, merged, chosen);
    }
  };
  Values::prepare();
  std::vector<std::thread> helpers;
  for (int w = 1; w < workers; ++w) helpers.emplace_back(work, w);
  work(0);
  for (std::thread &t : helpers) t.join();
  if (stop) {
    p.cancelled = true;
    return p;
  }
  for (std::optional<RowVerdict> &v : judged)
    if (v) p.rows << std::move(*v);
  std::vector<std::optional<RowVerdict>>().swap(judged);

  // Classes: as 开班计划 names them (full-width digits folded on both sides).
  QHash<QString, ClassPlan> plans;
  {
    Statement s(c, QStringLiteral("SELECT 班次名称, 总人数 FROM 开班计划"));
    while (s.step()) {
      const QString name = s.column(0).toString();
      const QString key = Values::folded(name);
      if (!key.isEmpty() && !plans.contains(key)) plans.insert(key, ClassPlan{name, s.column(1), -1});
    }
  }
  QHash<QString, int> missing; // rows naming it
  QHash<QString, qint64> coming; // rows of this import into a class so far
  for (RowVerdict &v : p.rows) {
    const QString cls = v.values[kClass].toString();
    if (cls.isEmpty()) {
      v.values[kClass] = QVariant();
      continue;
    }
    auto it = plans.find(Values::folded(cls));
    if (it == plans.end()) {
      v.notes << refusal(Field::ClassName, QStringLiteral("班次“%1”不在开班计划中（不会自动建立，请先在开班计划中添加）。").arg(cls));
      if (!missing.contains(cls)) p.missingClasses << cls;
      ++missing[cls];
      v.values[kClass] = QVariant();
      continue;
    }
    v.values[kClass] = it->name;
  }

  // Look-alikes: stored, then earlier in the sheet.
  LookAlikes look(c, options.lookUp, p.rows.size());
  for (const RowVerdict &v : p.rows)
    look.want(v.values[kId].toString(), v.values[kName].toString(), v.values[kPhone].toString());
  const qint64 half = total / 2;
  if (!look.prepare([&](qint64, qint64) { return step(half); })) {
    p.cancelled = true;
    return p;
  }
  QHash<QString, int> sheetIds, sheetPairs; // the sheet row each was first seen on
  for (int k = 0; k < p.rows.size(); ++k) {
    if ((k & 255) == 0 && !step(half + qint64(k) * half / std::max<qsizetype>(p.rows.size(), 1))) {
      p.cancelled = true;
      return p;
    }
    RowVerdict &v = p.rows[k];
    const QString id = v.values[kId].toString(), name = v.values[kName].toString(),
                  phone = v.values[kPhone].toString();
    Duplicates::Found f = look.byIdentity(id);
    bool byIdentity = f.found();
    if (!byIdentity) f = look.byNameAndPhone(name, phone);
    if (f.found()) v.notes << doubt(byIdentity ? Field::Identity : Field::Name, Duplicates::describe(f, byIdentity));
    const QString pair = name.isEmpty() || phone.isEmpty() ? QString() : pairKey(name, phone);
    const int sameId = id.isEmpty() ? -1 : sheetIds.value(id, -1);
    const int samePair = pair.isEmpty() ? -1 : sheetPairs.value(pair, -1);
    if (sameId >= 0)
      v.notes << doubt(Field::Identity, QStringLiteral("与表中第 %1 行的身份证号相同。").arg(sameId + 1));
    else if (samePair >= 0)
      v.notes << doubt(Field::Name, QStringLiteral("与表中第 %1 行的姓名和联系电话相同。").arg(samePair + 1));
    if (!id.isEmpty() && sameId < 0) sheetIds.insert(id, v.sheetRow);
    if (!pair.isEmpty() && samePair < 0) sheetPairs.insert(pair, v.sheetRow);

    // A class over its places, counted with the rows before this one.
    if (v.refused() || v.values[kClass].isNull()) continue;
    ClassPlan &plan = plans[Values::folded(v.values[kClass].toString())];
    if (plan.places.isNull()) continue;
    if (plan.stored < 0) {
      Statement s(c, QStringLiteral("SELECT count(*) FROM %1 WHERE 参加班次=?").arg(c.baseTable(QStringLiteral("学员基本信息"))));
      s.bind(1, plan.name);
      plan.stored = s.step() ? s.column(0).toLongLong() : 0;
    }
    const qint64 nth = plan.stored + ++coming[plan.name];
    const qint64 places = plan.places.toLongLong();
    if (nth > places)
      v.notes << doubt(Field::ClassName, QStringLiteral("班次“%1”名额%2，这是第%3人。").arg(plan.name).arg(places).arg(nth));
  }

  for (const QString &cls : std::as_const(p.missingClasses))
    p.problems << QStringLiteral("班次“%1”不在开班计划中，表中有 %2 行要导入这个班次，这些行不会导入。").arg(cls).arg(missing.value(cls));
  if (!hasBirth && mapping.columnOf(Field::Identity) >= 0)
    p.problems << QStringLiteral("表中没有出生年月一列：有身份证号的学员，出生年月按身份证号填写。");
  for (const RowVerdict &v : p.rows) {
    if (v.refused()) ++p.refused;
    else if (v.doubtful()) ++p.doubtful;
  }
  step(total);
  return p;
}

} // namespace SheetImport
