#include "schoolnames.h"

#include "data/dataset.h"

std::optional<QStringList> schoolNames(DataSet &schools) {
  // The pending row first (posted if changed, dropped if not), then the
  // count: the first school typed into an empty list is kept and offered.
  schools.checkBrowseMode();
  if (schools.recordCount() == 0)
    return std::nullopt;
  schools.open();
  schools.first();
  QStringList names;
  while (!schools.eof()) {
    const QString name = schools.asString(QStringLiteral("学校"));
    if (!name.isEmpty())
      names << name;
    schools.next();
  }
  return names;
}
