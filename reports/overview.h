#pragma once
// 经营概况: the figures of a school's year behind its charts, read the same
// way on the file and on a server. No widgets.
//  - enrolments per month, by the day in each student's number (yyyymmdd…),
//    this year and last year;
//  - fees due per month from those enrolments (the class's 培训费, and its
//    资料费 unless the student brings his own), expenses per month by 日期,
//    and the month's balance (fees due less expenses);
//  - how full each running class is: the classes running on the day the
//    year is looked at (today in the current year, its last day in an
//    earlier one), with their students and places;
//  - the year's expenses by 支出项目.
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
  bool full() const { return !places.isNull() && enrolled >= places.toLongLong(); }
  bool overFull() const { return !places.isNull() && enrolled > places.toLongLong(); }
};

struct Year {
  int year = 0;
  QDate day; // the day the running classes are looked at
  std::array<int, 12> enrolments{}, enrolmentsBefore{}; // this year, last year
  std::array<double, 12> feesDue{}, expenses{};
  double balance(int month) const { return feesDue[size_t(month)] - expenses[size_t(month)]; }
  QList<ClassFill> classes;                  // running on `day`, in table order
  QList<QPair<QString, double>> expenseItems; // the year's expenses by item, largest first
};

// The figures of `year`; `today` decides which classes are running.
Year compute(Connection &c, int year, const QDate &today);

} // namespace Overview
