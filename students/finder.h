#pragma once
// The find box: one line where staff type a student's 编号, name or its
// pinyin initials, telephone or identity number, and the students of every
// class who match, listed as they type. Enter takes the chosen one into
// 收款, Ctrl+Enter into 学员信息.
#include "data/studentfind.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QTableWidget;

class StudentFinder : public QWidget {
  Q_OBJECT
public:
  explicit StudentFinder(QWidget *parent = nullptr);

  QLineEdit *find_edit;
  QLabel *count_label;
  QTableWidget *matches_grid;

  // Looks up what the box holds now (every change of its text does).
  void search();
  // The match of the list's current row, if any.
  std::optional<StudentFind::Match> current() const;
  const StudentFind::Result &result() const { return m_result; }
  // Empties the box and the list.
  void clear();

signals:
  // Enter or a double click: `records` for Ctrl+Enter (学员信息), else 收款.
  void chosen(const StudentFind::Match &match, bool records);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void choose(bool records);
  StudentFind::Result m_result;
};
