#pragma once
// 课程安排 of one class (the current class plan): its subjects, lessons made
// from a weekly pattern (previewed, closed days skipped), and its lessons
// one by one: moved, added, cancelled (停课 with a reason) and restored.
// Lessons that the class's dates no longer take in are listed until staff
// move or cancel them.
#include "platform/formbase.h"

#include "printing/tablereport.h"
#include "teaching/lessons.h"

class DateBox;
class QCheckBox;
class QComboBox;
class QTabWidget;
class QTableWidget;
class QTimeEdit;

class Tkechenganpai_form : public FormBase {
  Q_OBJECT
public:
  explicit Tkechenganpai_form(QWidget *parent = nullptr);

  QLabel *class_label;
  QTabWidget *PageControl1;
  QWidget *subjects_sheet, *pattern_sheet, *lessons_sheet;
  // 科目
  QTableWidget *subjects_grid;
  QPushButton *addSubject_button, *removeSubject_button, *saveSubjects_button;
  // 按周排课
  QCheckBox *week_boxes[7];
  DateBox *from_edit, *to_edit;
  QTimeEdit *start_edit, *end_edit;
  QComboBox *subject_box, *teacher_box, *room_box;
  QTableWidget *preview_grid;
  QLabel *preview_label;
  QPushButton *generate_button;
  // 课程表
  QLabel *outside_label;
  QTableWidget *lessons_grid;
  QPushButton *add_button, *change_button, *cancel_button, *restore_button, *roll_button, *print_button;

  const QString &className() const { return m_class; }
  // Shows the class's subjects and lessons (the current class plan's on show).
  void load(const QString &className);
  void FormShow();

  void saveSubjectsClick();
  void generateClick();
  void addClick();
  void changeClick();
  void cancelClick();
  void restoreClick();
  // The class's 课表 (A4 across), previewed, printed or saved as a PDF.
  TableReport timetable() const;
  void printClick();
  void pdfClick();
  // The roll of the chosen lesson, any day's: a roll is taken, or put right
  // later, from here as from today's timetable.
  void rollClick();

  // The pattern as the boxes stand, and what it makes.
  Teaching::Pattern pattern() const;
  void refreshPreview();
  // The lesson of the lessons grid's current row.
  std::optional<Teaching::Lesson> currentLesson() const;

protected:
  void showEvent(QShowEvent *e) override;

signals:
  void rollAsked(qint64 lesson);

private:
  QWidget *buildSubjects();
  QWidget *buildPattern();
  QWidget *buildLessons();
  void fillChoices();
  void fillLessons();
  void setRole();
  QList<Teaching::Subject> typedSubjects() const;
  QString m_class;
  QList<Teaching::Lesson> m_lessons;
};

// One lesson's date, times, subject, teacher and room, to add or change.
class TLessonDialog : public FormBase {
  Q_OBJECT
public:
  TLessonDialog(const QString &caption, const Teaching::Lesson &l, const QStringList &subjects,
                const QStringList &teachers, const QStringList &rooms, QWidget *parent);
  DateBox *day_edit;
  QTimeEdit *start_edit, *end_edit;
  QComboBox *subject_box, *teacher_box, *room_box;
  QPushButton *ok_button, *cancel_button;
  Teaching::Lesson lesson() const;

private:
  Teaching::Lesson m_lesson;
};
