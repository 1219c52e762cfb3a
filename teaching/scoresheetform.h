#pragma once
// 成绩单: a class's results (its examined subjects across, each student's
// counted result, 平均分 and 及格率 under each subject) and one student's
// results in every class, printed under the school's name and exported
// like every list.
#include "teaching/listpagesform.h"

class Tchengjidan_form : public ListPagesForm {
  Q_OBJECT
public:
  explicit Tchengjidan_form(QWidget *parent = nullptr);

  ComboBox *class_combo;
  QTableWidget *class_grid;
  QLineEdit *number_edit;
  QTableWidget *student_grid;

  enum Page { ClassPage, StudentPage };
  void showClass(const QString &className);
  void refresh();
  void loadClass();
  // The student typed in 编号; a number nobody has is refused, kept typed.
  void loadStudent();

protected:
  void showEvent(QShowEvent *e) override;
};
