#pragma once
// The school names offered by the students' 毕业院校 box, read from 学校列表.
#include <QStringList>
#include <optional>

class DataSet;

// Posts a pending change (or drops an unchanged new row) first. Then, with
// rows: moves to the first row and returns every non-empty 学校 in table order, no
// sorting, no removal of duplicates; the table is left on its last row.
// Without rows: nothing, and the box keeps the items it had.
std::optional<QStringList> schoolNames(DataSet &schools);
