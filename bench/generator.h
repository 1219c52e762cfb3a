#pragma once
// Fills a delivered database with realistic students and classes.
#include <QString>

namespace BenchData {
// Creates `path` (which must not exist) with `students` students spread
// evenly over `classes` classes, plus schools and some expenses; each
// student has `payments` payments (at most two: the tuition, most of it or
// all, on the day of enrolment, then the materials a month later; one
// student in ten still owes).
void generate(const QString &path, int students, int classes, int payments = 0);
QString className(int i);
} // namespace BenchData
