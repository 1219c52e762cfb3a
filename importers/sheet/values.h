#pragma once
// A sheet's cell as it would be stored in a student field, by the rules of
// typing it into the student window: digits-only fields, the sexes and
// schooling the lists offer, dates however staff write them, yes and no
// however they say them; and what is wrong or doubtful about it, in Chinese.
#include "importers/sheet/sheetsource.h"
#include "importers/sheet/studentfields.h"

#include <QDate>
#include <QVariant>

namespace SheetImport {

struct Note {
  enum Kind {
    Refusal, // the row is not imported
    Doubt,   // imported if staff want it; they should look
  };
  Kind kind = Doubt;
  Field field = Field::None; // None: the row as a whole
  QString text;
  bool operator==(const Note &) const = default;
};
using Notes = QList<Note>;

namespace Values {

// Makes ready what the conversions share, before they run on several threads.
void prepare();

// Full-width digits, letters and spaces made plain, runs of spaces made
// one, spaces at both ends dropped.
QString folded(const QString &s);
// A cell as text, numbers without the ".0" and exponent a spreadsheet
// would not show for them.
QString plainText(const Cell &c);

// The value `cell` gives field `f` as it would be stored: a QString, a QDate
// (出生年月), a bool (是否自备资料), or null for nothing. What is wrong or
// doubtful is added to `notes`.
QVariant convert(Field f, const Cell &cell, Notes &notes);

// A date however a sheet holds it: a date cell, an Excel serial number,
// 20010305, 2001-3-5, 2001/03/05, 2001.3.5, 2001年3月5日; a month alone
// (1990年3月, 1990.3, 199003) gives its first day, `monthOnly` set.
struct DateReading {
  QDate date;
  bool monthOnly = false;
};
DateReading readDate(const Cell &c);

// The sex an 18-character identity number says (its 17th digit, odd for
// men); empty when it is not one.
QString sexOfIdentity(const QString &id);

} // namespace Values
} // namespace SheetImport
