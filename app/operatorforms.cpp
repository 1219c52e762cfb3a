/*
 * Builds the two operator windows. The login dialog passes the typed name and password to a check
 * function from its caller and keeps the operator that comes back. The management window lists the
 * operators and changes them through the Operators functions on DM's connection. On a failed
 * login, the login counts down any wait the check asks for on a one-second timer before the button
 * works again. A successful login saves its name in the settings, so the next start offers it. The
 * management window rereads everything in refresh after each change and each time the program
 * shows it. Its login box doubles as the selection: typing a listed name enables the same buttons
 * as picking that row.
 */
#include "operatorforms.h"

#include "data/datamodule.h"
#include "platform/dialogs.h"
#include "platform/guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include "platform/settings.h"
#include <QShowEvent>
#include <QTableWidget>

// ------------------------------------------------------------ login

Tlogin_form::Tlogin_form(Check check, QWidget *parent)
    : FormBase(QStringLiteral("login_form"), QStringLiteral("操作员登录"), QSize(320, 186), parent), m_check(std::move(check)) {
  // The login names the program and the school it is for.
  QString school;
  // Only std::exception is caught. An unset callback and a throwing one both leave school empty,
  // so heading shows the program name alone.
  try {
    if (schoolName)
      school = schoolName();
  } catch (const std::exception &) {
    // Not readable before the login (a server's gate): the program alone.
  }
  heading_label = new QLabel(heading(school), this);
  heading_label->setObjectName(QStringLiteral("heading_label"));
  heading_label->setGeometry(16, 8, 288, 28);
  heading_label->setAlignment(Qt::AlignCenter);
  // The heading is bold and three points larger than the label's default font.
  QFont big = heading_label->font();
  big.setPointSize(big.pointSize() + 3);
  big.setBold(true);
  heading_label->setFont(big);
  const int top = 36;
  auto *l1 = new QLabel(QStringLiteral("操作员(&U)"), this);
  l1->setGeometry(16, top + 16, 70, 22);
  login_edit = new QLineEdit(this);
  login_edit->setObjectName(QStringLiteral("login_edit"));
  login_edit->setGeometry(90, top + 16, 210, 24);
  login_edit->setMaxLength(40);
  l1->setBuddy(login_edit);
  auto *l2 = new QLabel(QStringLiteral("密码(&P)"), this);
  l2->setGeometry(16, top + 48, 70, 22);
  password_edit = new QLineEdit(this);
  password_edit->setObjectName(QStringLiteral("password_edit"));
  password_edit->setGeometry(90, top + 48, 210, 24);
  password_edit->setEchoMode(QLineEdit::Password);
  password_edit->setMaxLength(128);
  l2->setBuddy(password_edit);
  message_label = new QLabel(this);
  message_label->setObjectName(QStringLiteral("message_label"));
  // The refusal text sits between the password row and the buttons. Word wrap lets two lines of it
  // fit in the 32 pixels.
  message_label->setGeometry(16, 36 + 78, 290, 32);
  message_label->setWordWrap(true);
  message_label->setStyleSheet(QStringLiteral("color: #b00000"));
  ok_button = new QPushButton(QStringLiteral("登录"), this);
  ok_button->setObjectName(QStringLiteral("ok_button"));
  ok_button->setGeometry(130, 36 + 114, 80, 26);
  ok_button->setDefault(true);
  cancel_button = new QPushButton(QStringLiteral("取消"), this);
  cancel_button->setObjectName(QStringLiteral("cancel_button"));
  cancel_button->setGeometry(220, 36 + 114, 80, 26);
  connect(ok_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { okClick(); }); });
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  // The timer ticks once a second and counts m_left down. Only waitFor starts it.
  m_wait = new QTimer(this);
  m_wait->setInterval(1000);
  connect(m_wait, &QTimer::timeout, this, [this] {
    // Example: after waitFor(3) the button shows 3. The ticks show 2, then 1, and on the third
    // tick m_left reaches 0, so the timer stops and the button is restored about three seconds
    // after the refusal.
    if (--m_left > 0) {
      ok_button->setText(QStringLiteral("请等 %1 秒").arg(m_left));
      return;
    }
    m_wait->stop();
    ok_button->setText(QStringLiteral("登录"));
    ok_button->setEnabled(true);
  });
  // The one who logged in last at this desk is offered: the password is
  // what is typed next.
  login_edit->setText(AppSettings().value(QStringLiteral("login/last")).toString());
  (login_edit->text().isEmpty() ? login_edit : password_edit)->setFocus();
}

// Only whitespace counts as no school. Example: "  " gives the program name alone, and " A " gives
// "A · " followed by the program name.
QString Tlogin_form::heading(const QString &school) {
  const QString program = QStringLiteral("CorvaneTessaly 学员管理系统");
  return school.trimmed().isEmpty() ? program : school.trimmed() + QStringLiteral(" · ") + program;
}

// Zero or a negative count leaves the button as it is, so a refusal that asks for no wait never
// disables it.
void Tlogin_form::waitFor(int seconds) {
  if (seconds <= 0)
    return;
  // The growing delay after wrong passwords: the button waits it out.
  m_left = seconds;
  ok_button->setEnabled(false);
  ok_button->setText(QStringLiteral("请等 %1 秒").arg(m_left));
  m_wait->start();
}

void Tlogin_form::okClick() {
  // While the countdown keeps the button disabled, nothing is checked, even when okClick is called
  // directly.
  if (!ok_button->isEnabled())
    return;
  // The login name is trimmed, but the password is passed exactly as typed, spaces included.
  const Operators::Login r = m_check(login_edit->text().trimmed(), password_edit->text());
  // The password is cleared after every attempt, success or not, so each retry is typed afresh.
  password_edit->clear();
  if (r.result == Operators::LoginResult::Ok) {
    // Only a successful login is remembered, under the same key the constructor reads.
    AppSettings().setValue(QStringLiteral("login/last"), login_edit->text().trimmed());
    m_result = r.who;
    accept();
    return;
  }
  // waitSeconds may be zero, in which case only the message changes.
  message_label->setText(r.text());
  waitFor(r.waitSeconds);
  (r.result == Operators::LoginResult::Unknown ? login_edit : password_edit)->setFocus();
}

// The form lives only for this call. The operator is copied out into the returned optional before
// the form is destroyed.
std::optional<Operators::Operator> askLogin(QWidget *parent, const Tlogin_form::Check &check) {
  Tlogin_form form(check, parent);
  Dialogs::execModal(&form);
  return form.result();
}

// ------------------------------------------------------------ 操作员管理

Tczygl_form::Tczygl_form(QWidget *parent)
    : FormBase(QStringLiteral("czygl_form"), QStringLiteral("操作员管理"), QSize(560, 420), parent) {
  // The explanation text is set in refresh, because it depends on whether the connection is a file
  // or a server.
  boundary_label = new QLabel(this);
  boundary_label->setObjectName(QStringLiteral("boundary_label"));
  boundary_label->setGeometry(8, 6, 544, 48);
  boundary_label->setWordWrap(true);
  enable_check = new QCheckBox(QStringLiteral("启用操作员：启动时要求输入操作员和密码(&Q)"), this);
  enable_check->setObjectName(QStringLiteral("enable_check"));
  enable_check->setGeometry(8, 56, 400, 22);
  // This fires on clicked, not toggled, so only the user's click reaches enableToggled, never the
  // setChecked in refresh.
  connect(enable_check, &QCheckBox::clicked, this, [this](bool on) { guarded(this, [this, on] { enableToggled(on); }); });

  operators_grid = new QTableWidget(this);
  operators_grid->setObjectName(QStringLiteral("operators_grid"));
  operators_grid->setGeometry(8, 82, 544, 170);
  operators_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  operators_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  operators_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  operators_grid->setTabKeyNavigation(false);
  operators_grid->verticalHeader()->hide();
  operators_grid->horizontalHeader()->setStretchLastSection(true);
  operators_grid->setColumnCount(5);
  operators_grid->setHorizontalHeaderLabels(
      {QStringLiteral("登录名"), QStringLiteral("姓名"), QStringLiteral("角色"), QStringLiteral("状态"), QStringLiteral("连续输错")});
  // Picking a row copies its login, name and role into the boxes. The disable button is relabelled
  // so that a disabled operator is offered 启用. Setting login_edit also fires textChanged, which
  // runs updateButtons.
  connect(operators_grid, &QTableWidget::itemSelectionChanged, this, [this] {
    const int row = operators_grid->currentRow();
    if (row < 0 || !operators_grid->item(row, 0))
      return;
    login_edit->setText(operators_grid->item(row, 0)->text());
    name_edit->setText(operators_grid->item(row, 1)->text());
    role_box->setCurrentText(operators_grid->item(row, 2)->text());
    disable_button->setText(operators_grid->item(row, 3)->text() == u"停用" ? QStringLiteral("启用(&D)")
                                                                            : QStringLiteral("停用(&D)"));
  });

  // Secret boxes allow 128 characters and hide their echo, matching the login window's password
  // limit. The other boxes allow 40.
  auto field = [this](const char *name, const QString &caption, int x, int y, bool secret) {
    auto *l = new QLabel(caption, this);
    l->setGeometry(x, y + 2, 66, 20);
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x + 68, y, 190, 24);
    e->setMaxLength(secret ? 128 : 40);
    if (secret)
      e->setEchoMode(QLineEdit::Password);
    l->setBuddy(e);
    return e;
  };
  login_edit = field("login_edit", QStringLiteral("登录名(&L)"), 8, 262, false);
  name_edit = field("name_edit", QStringLiteral("姓名(&N)"), 284, 262, false);
  password_edit = field("password_edit", QStringLiteral("密码(&P)"), 8, 294, true);
  password2_edit = field("password2_edit", QStringLiteral("再输一次"), 284, 294, true);
  auto *roleLabel = new QLabel(QStringLiteral("角色(&J)"), this);
  roleLabel->setGeometry(8, 328, 66, 20);
  role_box = new QComboBox(this);
  role_box->setObjectName(QStringLiteral("role_box"));
  role_box->setGeometry(76, 326, 120, 24);
  // The box shows role names. addClick and roleClick turn the chosen name back into a role with
  // roleFromName.
  for (Operators::Role r : {Operators::Role::Desk, Operators::Role::Finance, Operators::Role::Admin})
    role_box->addItem(Operators::roleName(r));
  roleLabel->setBuddy(role_box);

  auto button = [this](const char *name, const QString &text, int x) { return pushButton(this, name, text, {x, 380, 96, 28}); };
  add_button = button("add_button", QStringLiteral("新增(&A)"), 8);
  password_button = button("password_button", QStringLiteral("改密码(&W)"), 110);
  role_button = button("role_button", QStringLiteral("改角色(&R)"), 212);
  disable_button = button("disable_button", QStringLiteral("停用(&D)"), 314);
  close_button = button("close_button", QStringLiteral("关闭(&C)"), 456);
  // Typing a login that matches a listed row enables the buttons, just as selecting that row does.
  connect(login_edit, &QLineEdit::textChanged, this, &Tczygl_form::updateButtons);
  onClick(add_button, this, [this] { addClick(); });
  onClick(password_button, this, [this] { passwordClick(); });
  onClick(role_button, this, [this] { roleClick(); });
  onClick(disable_button, this, [this] { disableClick(); });
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
}

// A spontaneous show, such as restoring from minimized, is skipped, so the list is read once each
// time the program opens the window.
void Tczygl_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  if (!e->spontaneous())
    guarded(this, [this] { refresh(); });
}

void Tczygl_form::refresh() {
  Connection &c = DM->ADOConnection1;
  boundary_label->setText(
      c.isServer() ? QStringLiteral("数据在服务器上：每个操作员是服务器的一个登录角色，权限由服务器执行（前台即使用 psql 也删不了学员）；"
                                    "操作日志由服务器的触发器记录。")
                   : QStringLiteral("单机文件：操作员只管住本程序。能直接读写数据库文件 %1 的人不受这些限制，"
                                    "请用文件和文件夹的权限保护它（只让本机的前台帐户读写）。")
                         .arg(c.path()));
  // Signals are blocked while the box takes the stored setting, and the earlier blocking state is
  // then restored. Mirroring the database therefore never looks like a user change.
  const bool blocked = enable_check->blockSignals(true);
  enable_check->setChecked(Operators::enabled(c));
  enable_check->blockSignals(blocked);
  // setRowCount resizes the grid to the operators just read, and every cell gets a new item, so
  // rows of removed operators do not linger.
  const QList<Operators::Operator> all = Operators::list(c);
  operators_grid->setRowCount(int(all.size()));
  for (int r = 0; r < all.size(); ++r) {
    const Operators::Operator &o = all[r];
    const QStringList cells{o.login, o.name, Operators::roleName(o.role), o.disabled ? QStringLiteral("停用") : QStringLiteral("启用"),
                            QString::number(o.failures)};
    for (int col = 0; col < cells.size(); ++col)
      operators_grid->setItem(r, col, new QTableWidgetItem(cells[col]));
  }
  operators_grid->resizeColumnsToContents();
  // The first operator must be able to manage the others: a 管理员.
  const bool first = all.isEmpty();
  if (first)
    role_box->setCurrentText(Operators::roleName(Operators::Role::Admin));
  role_box->setEnabled(!first);
  role_box->setToolTip(first ? QStringLiteral("第一个操作员必须是管理员。") : QString());
  // This runs last because updateButtons compares the login box against the rows just written.
  updateButtons();
}

// Example: rows "a" and "b", box " b ". The box trims to "b", which matches the second row, so all
// three buttons are enabled. A name in no row leaves them disabled, with a tooltip saying why.
void Tczygl_form::updateButtons() {
  const QString login = login_edit->text().trimmed();
  bool chosen = false;
  for (int r = 0; r < operators_grid->rowCount() && !chosen; ++r)
    chosen = operators_grid->item(r, 0) && operators_grid->item(r, 0)->text() == login;
  for (QPushButton *b : {password_button, role_button, disable_button}) {
    b->setEnabled(chosen);
    b->setToolTip(chosen ? QString() : QStringLiteral("先在列表中选一个操作员。"));
  }
}

// Throwing instead of returning empty stops the click handlers before they reach the database. A
// typed name that is not listed is still passed on.
QString Tczygl_form::selectedLogin() const {
  const QString login = login_edit->text().trimmed();
  if (login.isEmpty())
    throw EUserError(QStringLiteral("请先在列表中选一个操作员，或填写登录名。"));
  return login;
}

// On a mismatch both boxes are cleared and focus returns to the first one; false makes the caller
// change nothing. Two empty boxes count as a match.
bool Tczygl_form::passwordsMatch() {
  if (password_edit->text() != password2_edit->text()) {
    Dialogs::warning(this, QStringLiteral("两次输入的密码不一样，请重新输入。"), Dialogs::Ok);
    password_edit->clear();
    password2_edit->clear();
    password_edit->setFocus();
    return false;
  }
  return true;
}

// A role name roleFromName does not know falls back to Desk.
void Tczygl_form::addClick() {
  if (!passwordsMatch())
    return;
  Operators::Operator o;
  o.login = login_edit->text().trimmed();
  o.name = name_edit->text().trimmed();
  o.role = Operators::roleFromName(role_box->currentText()).value_or(Operators::Role::Desk);
  if (Operators::list(DM->ADOConnection1).isEmpty() && o.role != Operators::Role::Admin)
    throw EUserError(QStringLiteral("第一个操作员必须是管理员：只有管理员才能建立其他操作员和启用操作员。"));
  // If add throws, the lines below are skipped: the typed passwords stay in the boxes and the list
  // is not reread.
  Operators::add(DM->ADOConnection1, o, password_edit->text());
  password_edit->clear();
  password2_edit->clear();
  refresh();
}

// The login is checked before the passwords, so an empty login is reported first.
void Tczygl_form::passwordClick() {
  const QString login = selectedLogin();
  if (!passwordsMatch())
    return;
  Operators::setPassword(DM->ADOConnection1, login, password_edit->text());
  password_edit->clear();
  password2_edit->clear();
  Dialogs::plain(this, QStringLiteral("操作员“%1”的密码已经改好。").arg(login));
  refresh();
}

void Tczygl_form::roleClick() {
  const QString login = selectedLogin();
  // An unknown role name falls back to Desk, as in addClick.
  Operators::setRole(DM->ADOConnection1, login,
                     Operators::roleFromName(role_box->currentText()).value_or(Operators::Role::Desk));
  refresh();
}

void Tczygl_form::disableClick() {
  const QString login = selectedLogin();
  // The stored state, not the grid cell, decides the toggle. Example: a stored disabled operator
  // gets setDisabled(false) and is enabled again.
  const auto o = Operators::find(DM->ADOConnection1, login);
  if (!o)
    throw EUserError(QStringLiteral("没有登录名为“%1”的操作员。").arg(login));
  // Only disabling the operator who is logged in is refused. Enabling is never blocked.
  if (Operators::current() && Operators::current()->login == login && !o->disabled)
    throw EUserError(QStringLiteral("不能停用自己。"));
  Operators::setDisabled(DM->ADOConnection1, login, !o->disabled);
  refresh();
}

// If setEnabled throws, refresh puts the check box back to the stored setting before the error is
// rethrown. On success, afterEnabled runs only when operators were turned on.
void Tczygl_form::enableToggled(bool on) {
  try {
    Operators::setEnabled(DM->ADOConnection1, on);
  } catch (...) {
    refresh();
    throw;
  }
  refresh();
  if (on && afterEnabled)
    afterEnabled();
}
