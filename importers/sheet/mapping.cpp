#include "mapping.h"

#include "importers/sheet/values.h"

#include <QCryptographicHash>
#include "platform/settings.h"

namespace SheetImport {

namespace {
// A title's field by its name: 2 for one of the names the field goes by, 1
// for a longer title that holds one of its words, 0 for none.
std::pair<Field, int> fieldOfTitle(const QString &title) {
  const QString t = normalizedTitle(title);
  if (t.isEmpty()) return {Field::None, 0};
  for (const FieldInfo &f : studentFields())
    for (const QString &a : f.aliases)
      if (normalizedTitle(a) == t) return {f.field, 2};
  // 手机 before 电话 ("手机电话"), the order of the list otherwise.
  static const QList<Field> order = [] {
    QList<Field> o{Field::Mobile};
    for (const FieldInfo &f : studentFields())
      if (f.field != Field::Mobile) o << f.field;
    return o;
  }();
  for (Field field : order)
    for (const QString &w : fieldInfo(field).words)
      if (t.contains(w)) return {field, 1};
  return {Field::None, 0};
}

QString memoryKey(const QStringList &titles) {
  QStringList n;
  for (const QString &t : titles) n << normalizedTitle(t);
  while (!n.isEmpty() && n.last().isEmpty()) n.removeLast();
  return QString::fromLatin1(QCryptographicHash::hash(n.join(QChar(0x1f)).toUtf8(), QCryptographicHash::Sha1).toHex());
}

constexpr int kRemembered = 50;
} // namespace

void Mapping::set(int column, Field f) {
  if (column < 0 || column >= fields.size()) return;
  if (f != Field::None)
    for (Field &other : fields)
      if (other == f) other = Field::None;
  fields[column] = f;
}

QStringList Mapping::problems() const {
  QStringList p;
  if (titleRow < 0) p << QStringLiteral("表中没有找到标题行，请指出哪一行是标题。");
  if (std::all_of(fields.begin(), fields.end(), [](Field f) { return f == Field::None; }))
    p << QStringLiteral("没有一列对应到学员的字段。");
  else if (columnOf(Field::Name) < 0)
    p << QStringLiteral("没有一列对应到“姓名”，每个学员的姓名都将是空的。");
  return p;
}

int findTitleRow(const Book &book) {
  // Of the first rows, the first whose values name at least two fields; if
  // none does, the first that holds two values or more.
  const int look = std::min(book.rowCount(), 30);
  int firstWide = -1;
  for (int i = 0; i < look; ++i) {
    const Cells cells = book.cells(i);
    int values = 0, named = 0;
    for (const Cell &c : cells) {
      if (c.isNull() || Values::plainText(c).isEmpty()) continue;
      ++values;
      if (c.type == ChildStream::CellType::Text && fieldOfTitle(c.text).second > 0) ++named;
    }
    if (named >= 2) return i;
    if (values >= 2 && firstWide < 0) firstWide = i;
  }
  return firstWide >= 0 ? firstWide : (book.rowCount() > 0 ? 0 : -1);
}

Mapping guessMapping(const Book &book, int titleRow) {
  Mapping m;
  m.titleRow = titleRow;
  const int columns = book.columnCount();
  const Cells cells = titleRow >= 0 && titleRow < book.rowCount() ? book.cells(titleRow) : Cells();
  m.fields.fill(Field::None, columns);
  QVector<int> strength(columns, 0);
  for (int c = 0; c < columns; ++c) {
    m.titles << (c < cells.size() ? Values::plainText(cells[c]) : QString());
    const auto [field, how] = fieldOfTitle(m.titles.last());
    if (field == Field::None) continue;
    // One column a field: a title that is its name wins over one that holds
    // a word of it, the leftmost among equals.
    const int other = m.columnOf(field);
    if (other >= 0 && strength[other] >= how) continue;
    if (other >= 0) m.fields[other] = Field::None;
    m.fields[c] = field;
    strength[c] = how;
  }
  return m;
}

Mapping proposeMapping(const Book &book, int titleRow) {
  Mapping m = guessMapping(book, titleRow >= 0 ? titleRow : findTitleRow(book));
  AppSettings q;
  const QStringList kept = q.value(QStringLiteral("sheetimport/mappings/") + memoryKey(m.titles)).toStringList();
  if (kept.isEmpty()) return m;
  for (int c = 0; c < m.fields.size(); ++c) m.fields[c] = c < kept.size() ? fieldOfColumn(kept[c]) : Field::None;
  m.remembered = true;
  return m;
}

void rememberMapping(const Mapping &m) {
  AppSettings q;
  const QString key = memoryKey(m.titles);
  QStringList columns;
  for (Field f : m.fields) columns << (f == Field::None ? QString() : fieldInfo(f).column);
  q.setValue(QStringLiteral("sheetimport/mappings/") + key, columns);
  // The latest few sheets are remembered, the oldest forgotten.
  QStringList order = q.value(QStringLiteral("sheetimport/order")).toStringList();
  order.removeAll(key);
  order.prepend(key);
  while (order.size() > kRemembered) q.remove(QStringLiteral("sheetimport/mappings/") + order.takeLast());
  q.setValue(QStringLiteral("sheetimport/order"), order);
}

} // namespace SheetImport
