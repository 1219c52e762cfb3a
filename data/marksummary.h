#pragma once
// What the attendance figures read instead of every mark: each lesson's
// marks counted by kind (出勤汇总), and each student's longest run of 缺勤
// in each class with the day it ended (缺勤连续). The engine keeps both by
// triggers on the marks and the lessons, whoever writes them; on a server
// the program's functions do it (server-functions.sql).

class Connection;

namespace MarkSummary {

// A file made before these existed gets them, counted from its marks.
void ensure(Connection &c);

// A copy of a whole school into a file: the triggers stand aside while the
// rows go in (one by one they would cost far more than the copy), and
// `rebuild` counts everything once and puts them back. Both inside the
// caller's transaction; for a file only.
void suspend(Connection &c);
void rebuild(Connection &c);

} // namespace MarkSummary
