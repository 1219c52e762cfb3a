#pragma once
// The operators' windows: the login asked at start-up and by 切换操作员, and
// 操作员管理 (系统设置), where an administrator turns operators on and adds,
// disables and changes operators.
#include "data/operators.h"
#include "platform/formbase.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

class Tlogin_form : public FormBase {
  Q_OBJECT
public:
  using Check = std::function<Operators::Login(const QString &login, const QString &password)>;
  explicit Tlogin_form(Check check, QWidget *parent = nullptr);

  QLineEdit *login_edit, *password_edit;
  QLabel *heading_label, *message_label;
  // The school's name for the heading (学校信息), when the program keeps
  // one; unset, or empty, the heading names the program alone.
  static inline std::function<QString()> schoolName;
  // The heading: the program, and the school when it is known.
  static QString heading(const QString &school);
  QPushButton *ok_button, *cancel_button;

  void okClick();
  // The operator who logged in; none when the window was cancelled.
  const std::optional<Operators::Operator> &result() const { return m_result; }

private:
  void waitFor(int seconds);
  Check m_check;
  std::optional<Operators::Operator> m_result;
  QTimer *m_wait = nullptr;
  int m_left = 0;
};

// Asks who is at the desk until someone logs in or the window is cancelled.
std::optional<Operators::Operator> askLogin(QWidget *parent, const Tlogin_form::Check &check);

class Tczygl_form : public FormBase {
  Q_OBJECT
public:
  explicit Tczygl_form(QWidget *parent = nullptr);

  QLabel *boundary_label;
  QCheckBox *enable_check;
  QTableWidget *operators_grid;
  QLineEdit *login_edit, *name_edit, *password_edit, *password2_edit;
  QComboBox *role_box;
  QPushButton *add_button, *password_button, *role_button, *disable_button, *close_button;

  void refresh();
  // 改密码, 改角色 and 停用 act on the operator chosen (picked in the list or
  // typed): disabled while none is; the first operator is a 管理员.
  void updateButtons();
  void addClick();
  void passwordClick();
  void roleClick();
  void disableClick();
  void enableToggled(bool on);
  // Run after operators were turned on: who is at the desk now.
  std::function<void()> afterEnabled;

protected:
  void showEvent(QShowEvent *e) override;

private:
  QString selectedLogin() const;
  bool passwordsMatch();
};
