/*
 * Converts one sheet cell into the value a student field stores, and adds a Doubt or Refusal note
 * for anything odd. convert() dispatches by field to one helper per kind of field. Most helpers
 * first turn the cell into text with plainText(), which uses folded() to normalise widths and
 * spaces, and then treat placeholder words as empty. Dates go through readDate(), which is also
 * exposed on its own. The regular expressions live in one shared object built on first use, and
 * prepare() forces that build ahead of the threaded reading.
 */
#include "values.h"

#include "platform/clock.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace SheetImport::Values {

namespace {
// The patterns, compiled once before any row is read: the preview reads
// rows on several threads, which may then share them.
struct Patterns {
  // These are words of a schooling answer that carry no level. They are removed only when the text
  // is not already one of the offered items.
  QRegularExpression decoration{QStringLiteral("\\s|毕业|肄业|在读|文化|学历|程度|及以上|以上")};
  // This matches upper-cased text in exponent form, such as "1.23457E+17".
  QRegularExpression exponent{QStringLiteral("^\\d(\\.\\d+)?E\\+?\\d+$")};
  // Year, month and day may be separated by -, /, . or 年月日, optionally followed by a time, which
  // is matched but not used.
  QRegularExpression fullDate{
      QStringLiteral("^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*[日号]?(\\s+\\d{1,2}:\\d{2}(:\\d{2}(\\.\\d+)?)?)?$")};
  QRegularExpression monthDate{QStringLiteral("^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*月?(份)?$")};
  // Five to eight digits, optionally with a fraction, are read again as a number by fromNumber.
  QRegularExpression numberDate{QStringLiteral("^\\d{5,8}(\\.\\d+)?$")};
  Patterns() {
    for (QRegularExpression *r : {&decoration, &exponent, &fullDate, &monthDate, &numberDate}) r->optimize();
  }
};
const Patterns &patterns() {
  static const Patterns p;
  return p;
}

Note doubt(Field f, const QString &text) { return Note{Note::Doubt, f, text}; }
Note refusal(Field f, const QString &text) { return Note{Note::Refusal, f, text}; }
QString label(Field f) { return fieldInfo(f).label; }

// NaN and infinities fail isfinite, so they never pass as whole numbers.
bool integral(double d) { return std::isfinite(d) && d == std::floor(d); }

// Digits fields: the separators people type between digits go; anything
// else is kept and said.
QString digitsOf(const QString &folded) {
  static constexpr QStringView separators = u" -()（）－—";
  // When there is no separator, the text is returned as it is, without building a copy.
  if (std::none_of(folded.begin(), folded.end(), [](QChar c) { return separators.contains(c); })) return folded;
  QString s;
  s.reserve(folded.size());
  for (QChar c : folded)
    if (!separators.contains(c)) s += c;
  return s;
}
bool allDigits(const QString &s) {
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  // Only ASCII 0–9 count, and an empty string is not all digits.
  return !s.isEmpty();
}

// Placeholders that mean "nothing here".
bool meansNothing(const QString &s) {
  static const QStringList none = QString::fromUtf8("无 暂无 没有 空 - -- — / ／ 无无 N/A n/a NA null NULL").split(u' ');
  // Only a whole-text match counts: "无" means nothing, but "无业" is kept.
  return none.contains(s);
}

QString cjkJoined(const QString &s) {
  // "李　四", "王  五": names spaced out to line up in a printed list.
  if (!s.contains(u' ')) return s;
  QString out;
  // A space is dropped only between two Han characters, so "Li Si" keeps its space. For text cells
  // plainText has already made runs of spaces one, so "王  五" becomes "王五".
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == u' ' && i > 0 && i + 1 < s.size() && s[i - 1].script() == QChar::Script_Han &&
        s[i + 1].script() == QChar::Script_Han)
      continue;
    out += s[i];
  }
  return out;
}

QDate fromSerial(qint64 serial) {
  // The 1900 system as spreadsheets count it, with its 29 February 1900.
  if (serial < 1 || serial == 60 || serial > 2958465) return {};
  return serial < 60 ? QDate(1899, 12, 31).addDays(serial) : QDate(1899, 12, 30).addDays(serial);
}

QVariant textValue(Field f, const Cell &c, Notes &notes) {
  QString s = plainText(c);
  if (f == Field::Name) s = cjkJoined(s);
  if (s.isEmpty()) return {};
  // A long text is still returned; the note only asks staff to check it.
  if (s.size() > 255) notes << doubt(f, QStringLiteral("%1有 %2 个字，很长，请核对。").arg(label(f)).arg(s.size()));
  return s;
}

QVariant sexValue(const Cell &c, Notes &notes) {
  const QString s = plainText(c).toLower();
  if (s.isEmpty() || meansNothing(s)) return {};
  // Matching is against lower-cased text, so "M" and "Male" count. The digits 1 and 2 are read as
  // the two sexes.
  static const QStringList men = QString::fromUtf8("男 男性 男生 m male 1 先生").split(u' ');
  static const QStringList women = QString::fromUtf8("女 女性 女生 f female 2 女士").split(u' ');
  if (men.contains(s)) return QStringLiteral("男");
  if (women.contains(s)) return QStringLiteral("女");
  notes << doubt(Field::Sex, QStringLiteral("性别“%1”看不懂，将留空。").arg(plainText(c)));
  return {};
}

QVariant educationValue(const Cell &c, Notes &notes) {
  QString s = plainText(c);
  if (s.isEmpty() || meansNothing(s)) return {};
  static const QStringList offered = QString::fromUtf8("学前班 小学 初中 高中 大学 硕士 博士 中专 大专").split(u' ');
  QString t = s;
  // With decoration stripped, "大学本科毕业" becomes "大学本科" and then maps to 大学, and "高中以上" becomes
  // "高中".
  if (!offered.contains(t)) t.remove(patterns().decoration);
  static const QList<QPair<QString, QString>> other{
      {QStringLiteral("本科"), QStringLiteral("大学")},     {QStringLiteral("大学本科"), QStringLiteral("大学")},
      {QStringLiteral("学士"), QStringLiteral("大学")},     {QStringLiteral("研究生"), QStringLiteral("硕士")},
      {QStringLiteral("硕士研究生"), QStringLiteral("硕士")}, {QStringLiteral("博士研究生"), QStringLiteral("博士")},
      {QStringLiteral("专科"), QStringLiteral("大专")},     {QStringLiteral("大学专科"), QStringLiteral("大专")},
      {QStringLiteral("高职"), QStringLiteral("大专")},     {QStringLiteral("职高"), QStringLiteral("中专")},
      {QStringLiteral("中技"), QStringLiteral("中专")},     {QStringLiteral("技校"), QStringLiteral("中专")},
      {QStringLiteral("职中"), QStringLiteral("中专")},     {QStringLiteral("中职"), QStringLiteral("中专")},
      {QStringLiteral("幼儿园"), QStringLiteral("学前班")}, {QStringLiteral("初级中学"), QStringLiteral("初中")},
      {QStringLiteral("高级中学"), QStringLiteral("高中")},
  };
  // Offered items are tried before the synonym pairs. Anything left over is reported with the full
  // list of choices and stored as null.
  if (offered.contains(t)) return t;
  for (const auto &o : other)
    if (o.first == t) return o.second;
  notes << doubt(Field::Education,
                 QStringLiteral("教育程度“%1”不是可选的一项（%2），将留空。").arg(s, offered.join(QStringLiteral("、"))));
  return {};
}

QVariant yesNoValue(const Cell &c, Notes &notes) {
  // A boolean cell is taken directly from its integer. Text is lower-cased before the lists are
  // searched, so "YES" and "True" match.
  if (c.type == ChildStream::CellType::Bool) return c.i != 0;
  const QString s = plainText(c).toLower();
  // An empty cell stays null rather than false. Placeholders such as "无" are not treated as empty
  // here; they are answers in the no list.
  if (s.isEmpty()) return {};
  static const QStringList yes = QString::fromUtf8("是 有 自备 已备 y yes true t 1 -1 √ ✓ ✔ 对 要").split(u' ');
  static const QStringList no = QString::fromUtf8("否 无 没有 不 不是 不要 未备 n no false f 0 × ✗ ✘ 不自备").split(u' ');
  if (yes.contains(s)) return true;
  if (no.contains(s)) return false;
  // Unlike the other fields, an unreadable answer is not left empty: it is stored as false, and
  // the note says so.
  notes << doubt(Field::OwnMaterials, QStringLiteral("自备资料“%1”看不懂是或否，将按否导入。").arg(plainText(c)));
  return false;
}

QVariant digitsValue(Field f, const Cell &c, Notes &notes) {
  QString shown = plainText(c);
  if (shown.isEmpty() || meansNothing(shown)) return {};
  // A fractional number is noted here. Because digitsOf keeps its decimal point, it also falls
  // into the non-digit case below and is returned as shown.
  if (c.type == ChildStream::CellType::Real && !integral(c.d))
    notes << doubt(f, QStringLiteral("%1“%2”是带小数的数字，请核对。").arg(label(f), shown));
  const QString digits = digitsOf(shown);
  if (!allDigits(digits)) {
    notes << doubt(f, QStringLiteral("%1“%2”里有数字以外的字符，将照原样导入。").arg(label(f), shown));
    return shown;
  }
  // A number cell cannot keep leading zeros, so a six-digit code starting with 0 arrives with
  // five. A text cell keeps them, so only non-text cells are questioned.
  if (f == Field::Postcode && digits.size() == 5 && c.type != ChildStream::CellType::Text)
    notes << doubt(f, QStringLiteral("邮编“%1”只有5位，可能是表格把开头的0去掉了，请核对。").arg(digits));
  return digits;
}

QVariant identityValue(const Cell &c, QString *digitsOut, Notes &notes) {
  using ChildStream::CellType;
  const QString shown = Book::displayText(c);
  auto lost = [&](const QString &asShown) {
    notes << refusal(Field::Identity,
                     QStringLiteral("身份证号在表格里成了数字（%1），表格软件只保留数字的前15位，后几位已经丢失，无法知道原来的号码。"
                                    "请把这一列设成文本格式，重新填入号码后再导入。")
                         .arg(asShown));
    return QVariant();
  };
  QString id;
  switch (c.type) {
  case CellType::Null: return {};
  case CellType::Int: id = QString::number(c.i); break; // every digit as the file wrote it
  case CellType::Real:
    // A double holds every digit up to 15; of a longer number the file kept
    // only what a spreadsheet keeps, whatever it shows.
    if (!integral(c.d) || c.d < 0) return lost(shown);
    // Numbers below 1e15 are converted digit for digit; anything from 1e15 up is refused.
    if (std::fabs(c.d) >= 1e15) return lost(shown);
    id = QString::number(qint64(c.d));
    break;
  case CellType::Text: {
    // Upper-casing turns a typed lower-case x into the X that may end the number.
    id = folded(c.text).toUpper();
    if (id.startsWith(u'\'')) id.remove(0, 1); // the mark that keeps a number as text
    if (id.isEmpty() || meansNothing(id)) return {};
    // Exponent-form text has lost the same trailing digits as a long number cell, so it is refused
    // the same way.
    if (id.contains(u'E') && patterns().exponent.match(id).hasMatch()) return lost(c.text.trimmed());
    // Separators are removed only after the exponent check, so hyphens and spaces typed between
    // groups are dropped before validation.
    id = digitsOf(id);
    break;
  }
  default:
    notes << refusal(Field::Identity, QStringLiteral("身份证号“%1”不是号码。").arg(shown));
    return {};
  }
  // Digits, and X as the 18th.
  const bool valid = !id.isEmpty() && id.size() <= 18 && allDigits(id.left(17)) &&
                     (id.size() < 18 || id[17].isDigit() || id[17] == u'X');
  if (!valid) {
    notes << refusal(Field::Identity, QStringLiteral("身份证号“%1”里有数字和末位X以外的字符，或位数太多。").arg(shown));
    return {};
  }
  // Other lengths are kept and noted; only the character rules above refuse.
  if (id.size() != 18 && id.size() != 15)
    notes << doubt(Field::Identity, QStringLiteral("身份证号“%1”有 %2 位，不是18位或15位。").arg(id).arg(id.size()));
  if (digitsOut) *digitsOut = id;
  return id;
}

QVariant dateValue(const Cell &c, Notes &notes) {
  // A null cell is empty. Text that is empty or a placeholder is also empty, with no note. Any
  // other cell that readDate cannot read gets a doubt.
  if (c.isNull()) return {};
  const QString shown = plainText(c);
  if (c.type == ChildStream::CellType::Text && (shown.isEmpty() || meansNothing(shown))) return {};
  const DateReading r = readDate(c);
  if (!r.date.isValid()) {
    notes << doubt(Field::Birth, QStringLiteral("出生年月“%1”不是能认出的日期，将留空。").arg(shown));
    return {};
  }
  // Years before 1900, and dates after today by Clock, are noted and stored as null.
  if (r.date.year() < 1900 || r.date > Clock::today()) {
    notes << doubt(Field::Birth, QStringLiteral("出生年月“%1”（%2）不合情理，将留空。").arg(shown, r.date.toString(u"yyyy-MM-dd")));
    return {};
  }
  return r.date;
}
} // namespace

// Called before rows are read on several threads, so the shared patterns already exist when the
// first conversion runs.
void prepare() { (void)patterns(); }

QString folded(const QString &s) {
  // Most cells need nothing: they are kept as they are, without a copy.
  bool clean = !s.isEmpty() && s.front() != u' ' && s.back() != u' ';
  for (qsizetype i = 0; clean && i < s.size(); ++i) {
    const char16_t u = s[i].unicode();
    if (u < 0x20 || (u >= 0xFF01 && u <= 0xFF5E) || u == 0x3000 || u == 0x00A0 || u == 0x200B || u == 0xFEFF ||
        (u == u' ' && s[i + 1] == u' '))
      clean = false;
  }
  if (clean) return s;
  QString out;
  out.reserve(s.size());
  bool space = false;
  for (QChar ch : s) {
    char16_t u = ch.unicode();
    // Only full-width digits and the two letter ranges are shifted down by 0xFEE0 (Ａ U+FF21 → A
    // U+0041). Other full-width punctuation marks the text for rebuilding but passes through
    // unchanged.
    if (u >= 0xFF01 && u <= 0xFF5E && ((u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF3A) || (u >= 0xFF41 && u <= 0xFF5A)))
      u = char16_t(u - 0xFEE0); // full-width digits and letters
    if (u == 0x3000 || u == 0x00A0 || u == u'\t' || u == u'\r' || u == u'\n' || u == 0x200B || u == 0xFEFF) u = u' ';
    if (u == u' ') {
      space = true;
      continue;
    }
    if (space && !out.isEmpty()) out += u' ';
    space = false;
    out += QChar(u);
  }
  return out;
}

QString plainText(const Cell &c) {
  if (c.type == ChildStream::CellType::Text) return folded(c.text);
  // Whole numbers below 1e15 print without ".0" or an exponent (3.0 → "3"). Fractions keep up to
  // 15 significant digits. Booleans read 是 or 否. Everything else, including larger numbers, goes
  // to Book::displayText.
  if (c.type == ChildStream::CellType::Real && integral(c.d) && std::fabs(c.d) < 1e15) return QString::number(qint64(c.d));
  if (c.type == ChildStream::CellType::Real && !integral(c.d) && std::fabs(c.d) < 1e15) return QString::number(c.d, 'g', 15);
  if (c.type == ChildStream::CellType::Bool) return c.i ? QStringLiteral("是") : QStringLiteral("否");
  return Book::displayText(c);
}

QString sexOfIdentity(const QString &id) {
  // Index 16 is the 17th character. An odd digit there gives 男 and an even one 女; a shorter id, or
  // a non-digit in that place, gives empty.
  if (id.size() != 18 || !id[16].isDigit()) return {};
  return id[16].digitValue() % 2 ? QStringLiteral("男") : QStringLiteral("女");
}

DateReading readDate(const Cell &c) {
  using ChildStream::CellType;
  DateReading r;
  auto fromNumber = [&](double v) {
    if (integral(v)) {
      const qint64 n = qint64(v);
      // Eight digits are read as yyyymmdd (19900305) and six as yyyymm (199003). QDate rejects
      // impossible parts such as month 13, and the invalid date then reaches the caller.
      if (n >= 19000101 && n <= 99991231) {
        r.date = QDate(int(n / 10000), int(n / 100 % 100), int(n % 100));
      } else if (n >= 190001 && n <= 999912) {
        r.date = QDate(int(n / 100), int(n % 100), 1);
        r.monthOnly = true;
      } else if (n >= 1000 && n <= 2999) {
        // A year alone (1990) is no day, though it would be a serial.
      } else {
        // Whole numbers outside the ranges above are serials, such as 36526 → 2000-01-01.
        r.date = fromSerial(n);
      }
    } else if (v >= 1900 && v < 10000) {
      // 1990.3 (typed as a number): a year and a month.
      const QString t = QString::number(v, 'f', 2);
      const int month = t.mid(t.indexOf(u'.') + 1).toInt();
      const QString shortest = QString::number(v, 'g', 15);
      const int m = shortest.mid(shortest.indexOf(u'.') + 1).size() == 1 ? month / 10 : month;
      r.date = QDate(int(v), m, 1);
      r.monthOnly = true;
    } else if (v >= 1 && v < 2958466) {
      r.date = fromSerial(qint64(std::floor(v))); // a date with its time of day
    }
  };
  switch (c.type) {
  case CellType::Date:
  case CellType::DateTime: r.date = c.date(); break;
  case CellType::Int: fromNumber(double(c.i)); break;
  case CellType::Real: fromNumber(c.d); break;
  case CellType::Text: {
    const QString t = folded(c.text);
    // The full-date pattern is tried before the month pattern. Only text of five to eight digits
    // reaches fromNumber, so a four-digit year alone in text gives no date.
    if (const auto m = patterns().fullDate.match(t); m.hasMatch()) {
      r.date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (const auto m2 = patterns().monthDate.match(t); m2.hasMatch()) {
      r.date = QDate(m2.captured(1).toInt(), m2.captured(2).toInt(), 1);
      r.monthOnly = true;
    } else if (patterns().numberDate.match(t).hasMatch()) {
      fromNumber(t.toDouble()); // 20010305, 199003, or a serial kept as text
    }
    break;
  }
  default: break;
  }
  // monthOnly is cleared for an invalid date (such as 199013), so it is set only together with a
  // valid date.
  if (!r.date.isValid()) r.monthOnly = false;
  return r;
}

QVariant convert(Field f, const Cell &cell, Notes &notes) {
  switch (f) {
  // An unmapped column yields null and adds no notes.
  case Field::None: return {};
  case Field::Name:
  case Field::School:
  case Field::Address:
  case Field::Remark:
  case Field::ClassName:
  case Field::Subject: return textValue(f, cell, notes);
  case Field::Sex: return sexValue(cell, notes);
  case Field::Birth: return dateValue(cell, notes);
  case Field::Education: return educationValue(cell, notes);
  // The identity digits are not needed here, so no output string is passed.
  case Field::Identity: return identityValue(cell, nullptr, notes);
  case Field::Postcode:
  case Field::Phone:
  case Field::Mobile: return digitsValue(f, cell, notes);
  case Field::OwnMaterials: return yesNoValue(cell, notes);
  }
  return {};
}

} // namespace SheetImport::Values
