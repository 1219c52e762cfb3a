/*
 * LongWork times the work from its construction. Each poll() either asks the test answerer, or, at
 * most every 50 ms, processes pending events and, once delayMs has passed in a widget application,
 * opens an application-modal progress window. Cancelling is sticky: once set, every later poll
 * returns false without asking again.
 */
#include "longwork.h"

#include <QApplication>
#include <QProgressDialog>

namespace {
LongWork::Answerer g_answerer;
}

void LongWork::setAnswerer(Answerer answerer) { g_answerer = std::move(answerer); }

LongWork::LongWork(const QString &what, int delayMs) : m_what(what), m_delayMs(delayMs) { m_clock.start(); }

LongWork::~LongWork() { delete m_window; }

void LongWork::setPercent(int percent) {
  m_percent = percent;
  if (m_window && percent >= 0) {
    m_window->setRange(0, 100);
    m_window->setValue(percent);
  }
}

bool LongWork::poll() {
  if (m_cancelled)
    return false;
  const qint64 now = m_clock.elapsed();
  if (g_answerer) {
    m_cancelled = !g_answerer(m_what, now);
    return !m_cancelled;
  }
  // m_lastPoll starts at -1000, so the first poll always gets past this 50 ms gate.
  if (now - m_lastPoll < 50)
    return true;
  m_lastPoll = now;
  // Under a QCoreApplication without widgets no window is made. A range of 0..0 is Qt's busy bar,
  // used while no percent is known.
  if (!m_window && now >= m_delayMs && qobject_cast<QApplication *>(QCoreApplication::instance())) {
    m_window = new QProgressDialog(m_what, QStringLiteral("取消"), 0, m_percent >= 0 ? 100 : 0,
                                   QApplication::activeWindow());
    m_window->setObjectName(QStringLiteral("LongWork"));
    m_window->setWindowTitle(QStringLiteral("CorvaneTessaly"));
    // Modal: nothing else may start while the work runs, but every window
    // repaints.
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->setMinimumDuration(0);
    m_window->setAutoClose(false);
    m_window->setAutoReset(false);
    if (m_percent >= 0)
      m_window->setValue(m_percent);
    m_window->show();
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (m_window && m_window->wasCanceled())
    m_cancelled = true;
  return !m_cancelled;
}
