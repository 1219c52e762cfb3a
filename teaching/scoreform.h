#pragma once
// 成绩录入: one examined subject of a class, its students down the grid.
// A score is typed into its cell (0–100, one decimal at most, or 合格 /
// 不合格 where the subject says so), Enter saves it at once and goes to the
// next student; the 补考 column beside it takes the make-up. 缺考 has a key
// of its own. What cannot be a result is refused in place: the cell keeps
// what was typed, the reason is said under the grid, nothing is stored.
#include "platform/formbase.h"
#include "teaching/scores.h"

class QComboBox;
class QPushButton;
class QTableWidget;

class Tchengjiluru_form : public FormBase {
  Q_OBJECT
public:
  explicit Tchengjiluru_form(QWidget *parent = nullptr);

  QComboBox *class_combo, *subject_combo;
  QLabel *grading_label, *summary_label, *status_label;
  QTableWidget *score_grid;
  QPushButton *absent_button, *pass_button, *fail_button, *clear_button, *sheet_button, *close_button;
  // 成绩单 of the class shown.
  std::function<void(const QString &className)> openSheet;

  enum Column { Number, Name, First, MakeUp, Counted, Outcome };

  // Opens on a class (and subject, when given) and shows the window.
  void showFor(const QString &className, const QString &subject = {});
  // Reads the classes, the class's examined subjects and the grid again.
  void refresh();
  void loadSubjects();
  void loadGrid();

  // Saves what was typed for the row's first try or 补考; false, with the
  // reason said and nothing stored, when it cannot be one.
  bool enter(int row, int column, const QString &typed);
  // 缺考, 合格 or 不合格 for the current cell (the first try unless the
  // 补考 column is current), then the next student.
  void markCurrent(Teaching::Result::Kind kind);
  // Clears the current cell's result, once confirmed.
  void clearCurrent();

  QString className() const;
  QString subject() const;
  const Teaching::ScoreSheet &sheet() const { return m_sheet; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  int subjectIndex() const; // in m_sheet.subjects, -1 for none
  void showRow(int row);
  void showSummary();
  void say(const QString &text, bool warning = false);
  void setRole();
  bool save(int row, bool makeUp, const Teaching::Result &r);
  Teaching::ScoreSheet m_sheet;
};
