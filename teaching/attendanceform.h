#pragma once
// 出勤统计: who came, three ways. 班级: a class's students × its lessons,
// each cell the mark, with each student's counts and 出勤率. 学员: one
// student's every lesson and mark in date order. 连续缺勤: who missed N or
// more lessons in a row, with a phone to call. Each page prints through the
// shared preview and exports from its context menu like every list.
#include "teaching/lessons.h"
#include "teaching/listpagesform.h"

class QSpinBox;

class Tchuqintongji_form : public ListPagesForm {
  Q_OBJECT
public:
  explicit Tchuqintongji_form(QWidget *parent = nullptr);
  ~Tchuqintongji_form() override;

  ComboBox *class_combo;
  QTableWidget *class_grid;
  QLineEdit *number_edit;
  QPushButton *find_button;
  QTableWidget *student_grid;
  QSpinBox *run_spin;
  ComboBox *absent_class_combo;
  QTableWidget *absent_grid;

  enum Page { ClassPage, StudentPage, AbsentPage };
  // Opens on a page: the class's grid, or a student's lessons.
  void showClass(const QString &className);
  void showStudent(const QString &number);

  // Reads the class list and every page again.
  void refresh();
  void loadClass();
  // The student typed in 编号; a number nobody has is refused, kept typed.
  void loadStudent();
  void loadAbsences();

protected:
  void showEvent(QShowEvent *e) override;

public:
  // What a page shows: the printed table and the typed values exported.
  using Sheet = Teaching::ListSheet;
};

extern Tchuqintongji_form *chuqintongji_form;
