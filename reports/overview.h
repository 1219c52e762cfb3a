#pragma once
// 经营概况: the figures of a school's year behind its charts, read the same
// way on the file and on a server. No widgets.
//  - enrolments per month, by the day in each student's number (yyyymmdd…),
//    this year and last year;
//  - fees due per month from those enrolments (the class's 培训费, and its
//    资料费 unless the student brings his own), the money received per month
//    by the payments' 日期 (voids left out, refunds taken off), expenses per
//    month by 日期, and the month's balance (received less expenses);
//  - how full each running class is: the classes running on a day the user
//    chooses (today in the current year, the year's last day in another):
//    from 开始时间 to 结束日期, both included; a class whose 结束日期 was
//    never entered has not ended yet and runs from its start on;
//  - the year's expenses by 支出项目;
//  - 出勤率 per month, from every class's marks.
#include "teaching/lessons.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>

class Connection;

namespace Overview {

struct ClassFill {
  QString name;
  int enrolled = 0;
  QVariant places; // 总人数; null when none was entered
  bool noEnd = false; // 结束日期 never entered
  bool full() const { return !places.isNull() && enrolled >= places.toLongLong(); }
  bool overFull() const { return !places.isNull() && enrolled > places.toLongLong(); }
};

struct Year {
  int year = 0;
  QDate day; // the day the running classes are looked at
  std::array<int, 12> enrolments{}, enrolmentsBefore{}; // this year, last year
  std::array<double, 12> feesDue{}, received{}, expenses{};
  double balance(int month) const { return received[size_t(month)] - expenses[size_t(month)]; }
  QList<ClassFill> classes;                  // running on `day`, in table order
  QList<QPair<QString, double>> expenseItems; // the year's expenses by item, largest first
  QList<Teaching::Rate> attendance;          // the marks of each month's lessons
};

// The day a year is looked at unless the user chooses another: today in
// the current year, the year's last day in any other.
QDate defaultDay(int year, const QDate &today);
// The figures of `year`, with the classes running on `day`.
Year compute(Connection &c, int year, const QDate &day);

} // namespace Overview
