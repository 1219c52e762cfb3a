#pragma once
// Which of a sheet's columns go to which student field. The titles are read
// from the first row that looks like titles (or the row the user points
// at), matched to the fields by name and the names sheets use for them; the
// user changes any of them or leaves a column out, and a sheet whose titles
// were seen before gets the mapping it was given then.
#include "importers/sheet/sheetsource.h"
#include "importers/sheet/studentfields.h"

#include <QVector>

namespace SheetImport {

struct Mapping {
  int titleRow = -1;      // index into Book's rows of the titles; -1: none (no row looked like titles)
  QStringList titles;     // a title per column of the sheet
  QVector<Field> fields;  // the field each column goes to; Field::None leaves it out
  bool remembered = false; // offered again from an earlier import of these titles

  int columnOf(Field f) const { return int(fields.indexOf(f)); }
  // Sets `column` to `f`, taking `f` from any other column (one column a field).
  void set(int column, Field f);
  // What is wrong with it, in Chinese (no 姓名 column, nothing mapped); empty when fine.
  QStringList problems() const;
};

// The first rows holding a value that can be titles: above them stand the
// sheet's own title ("2024年春季班学员名单", merged across) and notes, which
// hold one value or name no field. Returns an index into Book's rows, or -1.
int findTitleRow(const Book &book);
// The mapping the titles of `titleRow` suggest by their names.
Mapping guessMapping(const Book &book, int titleRow);
// What staff should be offered: the mapping remembered for these titles, or
// the one their names suggest. `titleRow` -1: found.
Mapping proposeMapping(const Book &book, int titleRow = -1);

// Keeps a mapping for the next sheet with the same titles (in the program's
// settings, ~/.config/CorvaneTessaly.conf).
void rememberMapping(const Mapping &m);

} // namespace SheetImport
