/*
 * Builds the operations-log window: the date range, operator, table and key boxes feed filter(),
 * refresh() reads the matching entries into m_entries, and listing() turns those entries into the
 * one table that the grid, the printout and the export all start from. The grid shows each change
 * on a single line with the full text in a tooltip. A double-click or Enter opens showDetail(),
 * which finds its entry by the grid's row index, so grid rows and m_entries must stay in the same
 * order. Each table's column names are read once and kept in m_columns to order the fields of a
 * change.
 */
#include "auditform.h"

#include "data/datamodule.h"
#include "exportmenu.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/guard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

Tczrz_form::Tczrz_form(QWidget *parent)
    : ReportForm(QStringLiteral("czrz_form"), QStringLiteral("操作日志"), QSize(760, 460), parent) {
  // Each label is 48 wide on the boxes' line, and its buddy takes the focus when the label's
  // mnemonic is used.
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
  // Index 0 stands for no table filter; filter() tests for an index above 0.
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
  // Enter in the key box runs the same refresh as the 查询 button.
  connect(key_edit, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { refresh(); }); });

  log_grid = grid(this, "log_grid");
  log_grid->setGeometry(8, 40, 744, 350);
  log_grid->setWordWrap(false);
  log_grid->setToolTip(QStringLiteral("双击或按回车键查看这一条的详细内容"));
  // The filter lets Enter on the grid open the detail window; see eventFilter.
  log_grid->installEventFilter(this);
  connect(log_grid, &QTableWidget::cellDoubleClicked, this, [this] { guarded(this, [this] { showDetail(); }); });
  // The export calls listing() when it runs, so it holds the entries of the last refresh with each
  // change on its own line, not the joined grid text.
  ExportMenu::attach(log_grid, QStringLiteral("操作日志"), [this] { return listing().exportRows(); });
  total_label = new QLabel(this);
  total_label->setObjectName(QStringLiteral("total_label"));
  total_label->setGeometry(8, 394, 744, 20);
  placeButtons(426);
  // The form opens on the last 30 days, ending today.
  from_edit->setDate(Clock::today().addDays(-30));
  to_edit->setDate(Clock::today());
}

Audit::Filter Tczrz_form::filter() const {
  Audit::Filter f;
  f.from = from_edit->date();
  f.to = to_edit->date();
  // Index 0 is 全部, so an empty string means no operator filter; the table box works the same way.
  f.who = who_box->currentIndex() > 0 ? who_box->currentText() : QString();
  f.table = table_box->currentIndex() > 0 ? table_box->currentText() : QString();
  f.key = key_edit->text().trimmed();
  return f;
}

void Tczrz_form::refresh() {
  // Without the data module nothing is read and the grid keeps what it showed.
  if (!DM)
    return;
  m_entries = Audit::read(DM->queryConnection, filter());
  // On screen each change on one line, its fields side by side; the whole
  // of it in the tooltip and the window of the row.
  TableReport shown = listing().table();
  // The last column holds the field changes joined by newlines; with word wrap off they become one
  // line, e.g. "A：1 → 2" and "B：x → y" become "A：1 → 2；B：x → y".
  for (int i = 0; i < shown.rows.size(); ++i)
    shown.rows[i].last().replace(u'\n', QStringLiteral("；"));
  fill(log_grid, shown);
  // Grid row i is taken to be entry i, the order in which listing() built the rows.
  for (int i = 0; i < m_entries.size(); ++i)
    if (QTableWidgetItem *item = log_grid->item(i, shown.columns.size() - 1))
      item->setToolTip(lines(m_entries[i]).join(u'\n'));
  // Every column but the last is capped at 150 pixels, leaving the width to the changes.
  for (int c = 0; c + 1 < shown.columns.size(); ++c)
    log_grid->setColumnWidth(c, std::min(log_grid->columnWidth(c), 150));
  // A count that reaches the default Filter limit means the read stopped there, so the label asks
  // for a narrower date range instead of giving a total.
  total_label->setText(m_entries.size() >= Audit::Filter().limit
                           ? QStringLiteral("共%1条以上，只列出最新的%1条；请缩小日期范围。").arg(m_entries.size())
                           : QStringLiteral("共%1条").arg(m_entries.size()));
}

void Tczrz_form::opened() {
  // The chosen operator is kept across the reload; if it is gone, findText gives -1 and max turns
  // that into 0, which is 全部.
  const QString was = who_box->currentText();
  who_box->clear();
  who_box->addItem(QStringLiteral("全部"));
  who_box->addItems(Audit::people(DM->queryConnection));
  who_box->setCurrentIndex(std::max(0, who_box->findText(was)));
  // The end date only moves forward to today; a later date already chosen stays.
  to_edit->setDate(std::max(to_edit->date(), Clock::today()));
  refresh();
}

QStringList Tczrz_form::columnsOf(const QString &table) const {
  // An empty table name, or no data module, gives an empty list, and that list is not cached.
  if (table.isEmpty() || !DM)
    return {};
  auto it = m_columns.find(table);
  if (it == m_columns.end()) {
    QStringList names;
    for (const auto &col : DM->ADOConnection1.tableColumns(table))
      names << col.first;
    // The cache lasts as long as the form (mutable, since this is const), so each table's columns
    // are read at most once.
    it = m_columns.insert(table, names);
  }
  return *it;
}

QStringList Tczrz_form::lines(const Audit::Entry &e) const { return Audit::changeLines(e, columnsOf(e.table)); }

Listing Tczrz_form::listing() const {
  using Export::Kind;
  Listing l;
  l.title = QStringLiteral("操作日志");
  l.landscape = true; // the changes want the width
  l.dense = true;
  l.subtitle = QStringLiteral("%1 至 %2，共%3条")
                   .arg(from_edit->date().toString(u"yyyy-MM-dd"), to_edit->date().toString(u"yyyy-MM-dd"))
                   .arg(m_entries.size());
  // Widths are in millimetres for print. The key column is CodeText so that keys are exported as
  // text, never as numbers.
  l.columns = {{QStringLiteral("时间"), Kind::Text, 30},   {QStringLiteral("操作员"), Kind::Text, 28},
               {QStringLiteral("电脑"), Kind::Text, 20},   {QStringLiteral("表"), Kind::Text, 20},
               {QStringLiteral("键"), Kind::CodeText, 24}, {QStringLiteral("操作"), Kind::Text, 18},
               {QStringLiteral("内容（字段：修改前 → 修改后）"), Kind::Text, 127}};
  // Each row gives seven values, one per column above.
  for (const Audit::Entry &e : m_entries)
    l.rows << QVector<QVariant>{Audit::timeText(e), Audit::whoText(e), e.desk, e.table, e.key, Audit::actionText(e),
                                lines(e).join(u'\n')};
  return l;
}

bool Tczrz_form::eventFilter(QObject *watched, QEvent *event) {
  if (watched == log_grid && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Return and the keypad's Enter both open the detail, but only when a row is current; the key
    // is consumed, and every other key goes on to the base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && log_grid->currentRow() >= 0) {
      guarded(this, [this] { showDetail(); });
      return true;
    }
  }
  return ReportForm::eventFilter(watched, event);
}

void Tczrz_form::showDetail() {
  const int row = log_grid->currentRow();
  // currentRow is -1 when no row is current, and it can also point past the entries.
  if (row < 0 || row >= m_entries.size())
    return;
  const Audit::Entry &e = m_entries[row];
  // The dialog lives on the stack, and its child widgets go with it when the method returns.
  QDialog d(this);
  d.setObjectName(QStringLiteral("czrz_detail"));
  d.setWindowTitle(QStringLiteral("操作日志：%1 %2").arg(Audit::actionText(e), e.key));
  d.setFont(font());
  auto *layout = new QVBoxLayout(&d);
  auto *head = new QFormLayout;
  for (const auto &[caption, value] : {std::pair{QStringLiteral("时间"), Audit::timeText(e)},
                                       std::pair{QStringLiteral("操作员"), Audit::whoText(e)},
                                       std::pair{QStringLiteral("电脑"), e.desk}, std::pair{QStringLiteral("表"), e.table},
                                       std::pair{QStringLiteral("键"), e.key},
                                       std::pair{QStringLiteral("操作"), Audit::actionText(e)}}) {
    auto *v = new QLabel(value, &d);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    head->addRow(caption + QStringLiteral("："), v);
  }
  layout->addLayout(head);
  // The field changes are split out using the table's column order; when there are none, the text
  // lines are shown instead.
  const QList<Audit::FieldChange> fields = Audit::changes(e, columnsOf(e.table));
  if (!fields.isEmpty()) {
    auto *table = new QTableWidget(int(fields.size()), 3, &d);
    table->setObjectName(QStringLiteral("fields_grid"));
    table->setHorizontalHeaderLabels({QStringLiteral("字段"), QStringLiteral("修改前"), QStringLiteral("修改后")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table rather than stepping from cell to cell.
    table->setTabKeyNavigation(false);
    table->setWordWrap(true);
    for (int i = 0; i < fields.size(); ++i) {
      const QStringList cells{fields[i].field, fields[i].before, fields[i].after};
      for (int c = 0; c < 3; ++c)
        table->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // A long value wraps within its column as wide as the window makes it.
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, table, [table] { table->resizeRowsToContents(); });
    layout->addWidget(table, 1);
  } else {
    const QStringList said = lines(e);
    // When even the text lines are empty, a fixed message says there is nothing more.
    auto *text = new QPlainTextEdit(said.isEmpty() ? QStringLiteral("这一条没有别的内容。") : said.join(u'\n'), &d);
    text->setObjectName(QStringLiteral("detail_text"));
    text->setReadOnly(true);
    layout->addWidget(text, 1);
  }
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &d);
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭(&C)"));
  // Close has the reject role, so pressing it closes the dialog.
  connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
  layout->addWidget(buttons);
  d.resize(600, 420);
  Dialogs::execModal(&d);
}

// Printing uses the table with its multi-line changes, not the joined text of the grid.
TableReport Tczrz_form::current() const { return listing().table(); }
std::unique_ptr<Export::RowSource> Tczrz_form::currentRows() const { return listing().exportRows(); }
QString Tczrz_form::fileName() const {
  // The name is 操作日志 followed by both dates as yyyyMMdd, joined by a hyphen.
  return QStringLiteral("操作日志") + from_edit->date().toString(u"yyyyMMdd") + u'-' + to_edit->date().toString(u"yyyyMMdd");
}
