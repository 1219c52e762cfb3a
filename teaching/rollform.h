#pragma once
// 点名: the roll of one lesson. One key marks the current student (1 到,
// 2 迟到, 3 请假, 4 缺勤), saves it at once and moves down; a note typed for
// the row goes with its mark; 其余全到 marks everyone not marked yet. The
// window shows what is saved: a mark another desk made first is shown and
// told, never overwritten unseen.
#include "platform/formbase.h"
#include "teaching/lessons.h"

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QTableWidget;

class Tdianming_form : public FormBase {
  Q_OBJECT
public:
  explicit Tdianming_form(QWidget *parent = nullptr);

  QLabel *heading_label, *count_label, *status_label;
  QTableWidget *roll_grid;
  QLineEdit *note_edit;
  QPushButton *rest_button, *sheet_button, *week_button, *stats_button, *close_button;
  // 出勤统计 of the lesson's class.
  std::function<void(const QString &className)> openAttendance;

  // Reads lesson `number` and its roll, then shows the window.
  void showFor(qint64 number);
  // Reads the lesson and its roll again, staying on the current row.
  void load(qint64 number);
  // Marks the current row with `m` and the note typed, and moves down once
  // it is saved (unless `moveOn` is false).
  void markCurrent(Teaching::Mark m, bool moveOn = true);
  // Enter in the note: a marked row keeps its mark with the new note; an
  // unmarked one takes the note with the key pressed next.
  void noteEntered();
  void restClick();  // 其余全到
  void sheetClick(); // 签到表 of the lesson
  void weekClick();  // 签到表 of the class's week

  const std::optional<Teaching::Lesson> &lesson() const { return m_lesson; }
  const QList<Teaching::RollRow> &rows() const { return m_rows; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Why this desk may not mark this roll; empty when it may.
  QString whyReadOnly() const;
  void showRow(int i);
  void showCounts();
  void say(const QString &text, bool warning = false);
  std::optional<Teaching::Lesson> m_lesson;
  QList<Teaching::RollRow> m_rows;
};

extern Tdianming_form *dianming_form;
