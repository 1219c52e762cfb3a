#pragma once
// The benches' own stopwatch: how long a piece of work takes in this
// process, and the middle of several tries.
#include <QElapsedTimer>
#include <QList>
#include <algorithm>

namespace {
template <class F> double ms(F &&f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e6;
}

inline double median(QList<double> v) {
  std::sort(v.begin(), v.end());
  return v.isEmpty() ? 0 : v[v.size() / 2];
}
} // namespace
