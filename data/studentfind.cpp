#include "studentfind.h"

#include "connection.h"

#include <QSet>

namespace StudentFind {

Kind kindOf(const QString &typed) {
  const QString t = typed.trimmed();
  if (t.isEmpty())
    return Kind::Nothing;
  bool digits = true, letters = true;
  for (const QChar c : t) {
    digits = digits && c >= u'0' && c <= u'9';
    letters = letters && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
  }
  if (digits)
    return Kind::Digits;
  if (letters)
    return Kind::Letters;
  // An identity number ends in its check character X.
  if (t.size() >= 2 && (t.back() == u'x' || t.back() == u'X') && kindOf(t.chopped(1)) == Kind::Digits)
    return Kind::IdNumber;
  return Kind::Name;
}

QString prefixEnd(const QString &prefix) {
  QList<uint> cps = prefix.toUcs4();
  // The last code point raised by one; U+10FFFF cannot be, so it goes and
  // the one before it is raised instead.
  while (!cps.isEmpty() && cps.back() >= 0x10FFFF)
    cps.removeLast();
  if (cps.isEmpty())
    return QString(); // no end: every text from the prefix on
  ++cps.back();
  if (cps.back() >= 0xD800 && cps.back() <= 0xDFFF)
    cps.back() = 0xE000; // past the surrogates, which no text holds
  return QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()), cps.size());
}

namespace {
struct Search {
  QString matchedBy;
  QString sql; // binds the prefix, its end and the limit
  QString prefix;
};

// The columns every statement gives, from the students' table as `s`.
QString columns(const Connection &c) {
  return QStringLiteral("s.%1, s.编号, s.姓名, s.性别, s.参加班次, s.电话, s.手机, s.身份证号").arg(c.keyColumn());
}

// A column compared in code point order (on a server by the "C" collation
// of its index, whatever the database's own).
QString ordered(const Connection &c, const QString &column) {
  return c.isServer() ? QStringLiteral("%1 COLLATE \"C\"").arg(column) : column;
}

Search byColumn(const Connection &c, const QString &column, const QString &prefix, bool newestFirst = false) {
  const QString col = ordered(c, QStringLiteral("s.") + column);
  return {column,
          QStringLiteral("SELECT %1 FROM %2 s WHERE %3 >= ? AND %3 < ? ORDER BY %3%4 LIMIT ?")
              .arg(columns(c), c.baseTable(QStringLiteral("学员基本信息")), col,
                   newestFirst ? QStringLiteral(" DESC") : QString()),
          prefix};
}

Search byInitials(const Connection &c, const QString &prefix) {
  return {QStringLiteral("拼音"),
          // The keys are kept in code point order on both engines; a server
          // joins them to the students by the names' own index.
          QStringLiteral("SELECT %1 FROM %2 p JOIN %3 s ON s.姓名 = %4 WHERE p.首字母 >= ? AND p.首字母 < ? "
                         "ORDER BY p.首字母, p.姓名 LIMIT ?")
              .arg(columns(c), c.baseTable(QStringLiteral("姓名首字母")), c.baseTable(QStringLiteral("学员基本信息")),
                   c.isServer() ? QStringLiteral("(p.姓名 COLLATE \"default\")") : QStringLiteral("p.姓名")),
          prefix.toLower()};
}
} // namespace

Result find(Connection &c, const QString &typed, int limit) {
  Result result;
  const QString t = typed.trimmed();
  QList<Search> searches;
  switch (kindOf(t)) {
  case Kind::Nothing: return result;
  case Kind::Digits:
    searches = {byColumn(c, QStringLiteral("编号"), t, true), byColumn(c, QStringLiteral("手机"), t),
                byColumn(c, QStringLiteral("电话"), t), byColumn(c, QStringLiteral("身份证号"), t)};
    break;
  case Kind::IdNumber: searches = {byColumn(c, QStringLiteral("身份证号"), t.toUpper())}; break;
  case Kind::Letters: searches = {byInitials(c, t), byColumn(c, QStringLiteral("姓名"), t)}; break;
  case Kind::Name: searches = {byColumn(c, QStringLiteral("姓名"), t)}; break;
  }
  QSet<qint64> seen;
  for (const Search &search : searches) {
    if (result.rows.size() > limit)
      break;
    Statement s(c, search.sql);
    s.bind(1, search.prefix);
    s.bind(2, prefixEnd(search.prefix));
    // One more than the limit tells whether there are more; each search
    // reads that many itself, since some of its students may have been
    // found already by one before it.
    s.bind(3, limit + 1);
    while (s.step()) {
      const qint64 key = s.column(0).toLongLong();
      if (seen.contains(key))
        continue;
      seen.insert(key);
      result.rows.append({key, s.column(1).toString(), s.column(2).toString(), s.column(3).toString(),
                          s.column(4).toString(), s.column(5).toString(), s.column(6).toString(),
                          s.column(7).toString(), search.matchedBy});
    }
  }
  if (result.rows.size() > limit) {
    result.rows.resize(limit);
    result.more = true;
  }
  return result;
}

} // namespace StudentFind
