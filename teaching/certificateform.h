#pragma once
// 证书查询: the certificate register found by 证书号 or 身份证号 (exactly) or
// by name, each certificate with its student, class, dates and state; a
// 管理员 reprints one (补发, printed at once) or voids it with a reason. The
// page 年度登记簿 lists a year's register. Both lists print and export like
// every list. A certificate number is only ever found here, never typed
// into anything that writes it.
#include "reports/reportforms.h"
#include "teaching/listsheet.h"
#include "teaching/certificateprint.h"

class QLineEdit;
class QSpinBox;

class Tzhengshuchaxun_form : public ReportForm {
  Q_OBJECT
public:
  explicit Tzhengshuchaxun_form(QWidget *parent = nullptr);
  ~Tzhengshuchaxun_form() override;

  QTabWidget *PageControl1;
  QLineEdit *find_edit;
  QPushButton *find_button, *reprint_button, *void_button;
  QTableWidget *result_grid;
  QSpinBox *year_spin;
  QTableWidget *register_grid;
  QLabel *summary_label;

  enum Page { FindPage, RegisterPage };

  // Finds what is typed in the find box (Enter); nothing typed is asked for.
  void findClick();
  // The year's register, read again.
  void loadYear();
  // 补发 of the certificate chosen, then its preview; 作废 with a reason
  // asked for. Refused with the reason for a role that may not.
  void reprintClick();
  void voidClick();

  // The certificates the find page shows, in its order.
  const QList<Teaching::Certificate> &found() const { return m_found; }

protected:
  void opened() override;
  TableReport current() const override;
  std::unique_ptr<Export::RowSource> currentRows() const override;
  QString fileName() const override;

private:
  using Sheet = Teaching::ListSheet;
  Sheet sheetOf(const QString &title, const QString &subtitle, const QList<Teaching::Certificate> &list) const;
  void showFound();
  // The search again after a change, the certificate `number` current.
  void findAgain(const QString &number);
  void setRole();
  void showSummary();
  // The certificate of the find page's current row; refused when none.
  Teaching::Certificate chosen() const;
  QString m_query;
  QList<Teaching::Certificate> m_found;
  QHash<QString, Teaching::ClassPeriod> m_periods;
  Sheet m_sheets[2];
};

extern Tzhengshuchaxun_form *zhengshuchaxun_form;
