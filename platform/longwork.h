#pragma once
// Long work on the user-interface thread (a slow query, an export, a
// restore): while it runs the windows keep repainting, and once it has taken
// longer than a moment a small modal window says what is being done and
// offers 取消. The work asks poll() every now and then; poll() answers false
// once the user has cancelled.
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <functional>


class LongWork {
public:
  // `what`: the text of the window ("正在查询…"). The window appears after
  // `delayMs`; `percent` < 0 shows a busy bar.
  explicit LongWork(const QString &what, int delayMs = 1000);
  ~LongWork();
  LongWork(const LongWork &) = delete;
  LongWork &operator=(const LongWork &) = delete;

  // Keeps the windows answering (at most every 50 ms) and says whether to go
  // on. Cheap to call often.
  bool poll();
  void setPercent(int percent);
  bool cancelled() const { return m_cancelled; }
  qint64 elapsedMs() const { return m_clock.elapsed(); }
  // The window, once it is shown (for tests that press its 取消).
  QProgressDialog *window() const { return m_window; }

  // --- the seam for tests ---------------------------------------------
  // While set, no window is shown: every poll asks the answerer (what, time
  // so far) whether to go on.
  using Answerer = std::function<bool(const QString &what, qint64 elapsedMs)>;
  static void setAnswerer(Answerer answerer);

private:
  QString m_what;
  int m_delayMs;
  int m_percent = -1;
  QElapsedTimer m_clock;
  qint64 m_lastPoll = -1000;
  bool m_cancelled = false;
  QPointer<QProgressDialog> m_window;
};
