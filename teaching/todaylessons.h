#pragma once
// 今日课表 on the home page: today's lessons of every class in time order
// (a cancelled one as 停课); Enter or a double click opens its roll.
#include "teaching/lessons.h"

#include <QDate>
#include <QWidget>

class QLabel;
class QTableWidget;

class TodayLessons : public QWidget {
  Q_OBJECT
public:
  explicit TodayLessons(QWidget *parent = nullptr);

  QLabel *caption_label;
  QTableWidget *lessons_grid;

  // Reads the day's lessons again (today by the clock).
  void refresh();
  // Reads them again when the day has turned since they were read.
  void followDay();
  const QList<Teaching::Lesson> &lessons() const { return m_lessons; }

signals:
  // The roll of this lesson is asked for.
  void chosen(qint64 lesson);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *e) override;

private:
  void chooseCurrent();
  QDate m_day;
  QList<Teaching::Lesson> m_lessons;
};
