#pragma once
// The find box's lookup: the students whose 编号, 姓名, pinyin initials of
// the name, 电话, 手机 or 身份证号 begin with what was typed, across all
// classes, each read through an index so that a keystroke is answered at
// once however many students the school has.
#include <QList>
#include <QString>

class Connection;

namespace StudentFind {

struct Match {
  qint64 key = -1; // the row (Connection::keyColumn)
  QString number, name, sex, className, phone, mobile, idNumber;
  QString matchedBy; // "编号", "姓名", "拼音", "电话", "手机" or "身份证号"
};

struct Result {
  QList<Match> rows;
  bool more = false; // more students match than were listed
};

// What was typed, as the lookup reads it: digits look for numbers,
// telephones and identity numbers; letters for pinyin initials and names;
// anything else for names. Blanks around are dropped.
enum class Kind { Nothing, Digits, IdNumber, Letters, Name };
Kind kindOf(const QString &typed);

// At most `limit` students (`more` says when there are others), those found
// by 编号 first (the newest first), then by 手机, 电话, 身份证号, and by the
// name's initials, then by the name.
Result find(Connection &c, const QString &typed, int limit = 50);

// The lowest text that no text beginning with `prefix` reaches, in code
// point order: "zs" gives "zt" (a range search reads what begins with a
// prefix through an index on both engines).
QString prefixEnd(const QString &prefix);

} // namespace StudentFind
