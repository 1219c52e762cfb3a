#pragma once
// 结业审核: a class's students, each 可结业 or why not in words, with the
// certificate each holds. The 可结业 ones chosen (Space, or 全选可结业) get
// their certificates at once and printed; a certificate held is reprinted
// as 补发. 结业要求 sets the class's own rules.
//
// 结业要求: the rules of one class, or the school's defaults that a class
// without rules of its own follows.
#include "reports/reportforms.h"
#include "teaching/certificates.h"
#include "teaching/listsheet.h"
#include "teaching/scores.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QSpinBox;

class Tjieyeguize_form : public FormBase {
  Q_OBJECT
public:
  // `className` empty: the school's defaults.
  explicit Tjieyeguize_form(const QString &className, QWidget *parent = nullptr);

  QLabel *heading_label;
  QCheckBox *default_check; // the class follows the school's defaults
  QSpinBox *attendance_spin;
  QCheckBox *pass_check, *paid_check;
  // The certificates' paper (the school's settings only): A4 across, A4
  // upright, or a size of its own in millimetres.
  QComboBox *paper_combo = nullptr;
  QSpinBox *width_spin = nullptr, *height_spin = nullptr;
  QPushButton *save_button, *cancel_button;

  void load();
  // Stores what is shown and closes; a refusal leaves it open as typed.
  void saveClick();
  Teaching::CompletionRules typed() const;

private:
  void showDefault();
  void showPaper();
  QString m_class;
};

class Tjieyeshenhe_form : public ReportForm {
  Q_OBJECT
public:
  explicit Tjieyeshenhe_form(QWidget *parent = nullptr);

  QComboBox *class_combo;
  QLabel *rules_label, *summary_label;
  QPushButton *rules_button, *select_button, *issue_button, *reprint_button;
  QTableWidget *verdict_grid;
  // Prints the certificates given or reprinted (the preview of their pages).
  std::function<void(const QList<Teaching::Certificate> &)> printCertificates;

  enum Column { Chosen, Number, Name, Verdict, Held };

  void showClass(const QString &className);
  void refresh();
  void load();
  // Ticks every student who may complete and holds no certificate yet.
  void selectAll();
  // Gives the ticked students their certificates, dated today, and prints them.
  void issueClick();
  // Reprints the current student's certificate (补发).
  void reprintClick();
  void rulesClick();

  const QList<Teaching::Verdict> &verdicts() const { return m_verdicts; }
  QStringList chosen() const;

protected:
  void opened() override;
  TableReport current() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  void setRole();
  bool confirm(const QString &text); // asked before anything is given
  QList<Teaching::Verdict> m_verdicts;
  QHash<QString, Teaching::Certificate> m_held; // each student's valid certificate
  Teaching::ListSheet m_sheet;
  bool m_openedOn = false;
};
