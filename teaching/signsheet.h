#pragma once
// 签到表: the students of a lesson, 编号 and 姓名, each with an empty cell to
// sign in, under the school's name, the class, the day and the time; or a
// class's week on one sheet, a column to sign for each of its lessons.
#include "printing/tablereport.h"

#include <QDate>

class Connection;

namespace SignSheet {
// One lesson's sheet (a cancelled lesson is refused: nobody signs for it).
TableReport lesson(Connection &c, qint64 number);
// The lessons held in the week (Monday to Sunday) of `day`; refused when
// the class has none that week.
TableReport week(Connection &c, const QString &className, const QDate &day);
} // namespace SignSheet
