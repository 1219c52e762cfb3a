#include "auditform.h"

#include "data/datamodule.h"
#include "exportmenu.h"
#include "platform/clock.h"
#include "platform/guard.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

Tczrz_form::Tczrz_form(QWidget *parent)
    : ReportForm(QStringLiteral("czrz_form"), QStringLiteral("操作日志"), QSize(760, 460), parent) {
  auto label = [this](const QString &text, int x, QWidget *buddy) {
    auto *l = new QLabel(text, this);
    l->setGeometry(x, 10, 48, 20);
    l->setBuddy(buddy);
  };
  // The window reads again when 查询 is pressed, not at each date typed.
  addDateRange(from_edit, to_edit, [] {});
  who_box = new QComboBox(this);
  who_box->setObjectName(QStringLiteral("who_box"));
  who_box->setGeometry(358, 8, 96, 24);
  label(QStringLiteral("操作员"), 312, who_box);
  table_box = new QComboBox(this);
  table_box->setObjectName(QStringLiteral("table_box"));
  table_box->setGeometry(498, 8, 104, 24);
  label(QStringLiteral("表(&B)"), 460, table_box);
  table_box->addItem(QStringLiteral("全部"));
  for (const Audit::Watched &w : Audit::watched())
    table_box->addItem(QString::fromUtf16(w.table));
  key_edit = new QLineEdit(this);
  key_edit->setObjectName(QStringLiteral("key_edit"));
  key_edit->setGeometry(606, 8, 90, 24);
  key_edit->setPlaceholderText(QStringLiteral("学员编号"));
  key_edit->setAccessibleName(QStringLiteral("编号"));
  find_button = pushButton(this, "find_button", QStringLiteral("查询(&Q)"), {700, 7, 54, 26});
  onClick(find_button, this, [this] { refresh(); });
  connect(key_edit, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { refresh(); }); });

  log_grid = grid(this, "log_grid");
  log_grid->setGeometry(8, 40, 744, 350);
  ExportMenu::attach(log_grid, QStringLiteral("操作日志"), [this] { return listing().exportRows(); });
  total_label = new QLabel(this);
  total_label->setObjectName(QStringLiteral("total_label"));
  total_label->setGeometry(8, 394, 744, 20);
  placeButtons(426);
  from_edit->setDate(Clock::today().addDays(-30));
  to_edit->setDate(Clock::today());
}

Audit::Filter Tczrz_form::filter() const {
  Audit::Filter f;
  f.from = from_edit->date();
  f.to = to_edit->date();
  f.who = who_box->currentIndex() > 0 ? who_box->currentText() : QString();
  f.table = table_box->currentIndex() > 0 ? table_box->currentText() : QString();
  f.key = key_edit->text().trimmed();
  return f;
}

void Tczrz_form::refresh() {
  if (!DM)
    return;
  m_entries = Audit::read(DM->queryConnection, filter());
  fill(log_grid, listing().table());
  total_label->setText(m_entries.size() >= Audit::Filter().limit
                           ? QStringLiteral("共%1条以上，只列出最新的%1条；请缩小日期范围。").arg(m_entries.size())
                           : QStringLiteral("共%1条").arg(m_entries.size()));
}

void Tczrz_form::showEvent(QShowEvent *e) {
  ReportForm::showEvent(e);
  if (e->spontaneous())
    return;
  guarded(this, [this] {
    const QString was = who_box->currentText();
    who_box->clear();
    who_box->addItem(QStringLiteral("全部"));
    who_box->addItems(Audit::people(DM->queryConnection));
    who_box->setCurrentIndex(std::max(0, who_box->findText(was)));
    to_edit->setDate(std::max(to_edit->date(), Clock::today()));
    refresh();
  });
}

Listing Tczrz_form::listing() const {
  using Export::Kind;
  Listing l;
  l.title = QStringLiteral("操作日志");
  l.landscape = true; // the values before and after want the width
  l.subtitle = QStringLiteral("%1 至 %2，共%3条")
                   .arg(from_edit->date().toString(u"yyyy-MM-dd"), to_edit->date().toString(u"yyyy-MM-dd"))
                   .arg(m_entries.size());
  l.columns = {{QStringLiteral("时间"), Kind::Text, 34},   {QStringLiteral("操作员"), Kind::Text, 18},
               {QStringLiteral("电脑"), Kind::Text, 18},   {QStringLiteral("表"), Kind::Text, 20},
               {QStringLiteral("键"), Kind::CodeText, 24}, {QStringLiteral("操作"), Kind::Text, 14},
               {QStringLiteral("修改前"), Kind::Text, 70}, {QStringLiteral("修改后"), Kind::Text, 70}};
  for (const Audit::Entry &e : m_entries)
    l.rows << QVector<QVariant>{e.time, Audit::whoText(e), e.desk, e.table, e.key, e.action, e.before, e.after};
  return l;
}

TableReport Tczrz_form::current() const { return listing().table(); }
std::unique_ptr<Export::RowSource> Tczrz_form::currentRows() const { return listing().exportRows(); }
QString Tczrz_form::fileName() const {
  return QStringLiteral("操作日志") + from_edit->date().toString(u"yyyyMMdd") + u'-' + to_edit->date().toString(u"yyyyMMdd");
}
