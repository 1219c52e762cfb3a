/*
 * Imports students from a spreadsheet or CSV file in steps that depend on each other. The file is
 * read on a worker thread into `m_book`, and proposeMapping assigns its columns to student fields
 * in `m_mapping`. buildPreview then checks every row against the database into `m_preview`, which
 * PreviewModel shows with a tick box for each row. SheetImport::write stores the chosen rows into
 * `m_written`, and ReportModel shows what happened to each row. A change of file, sheet, title
 * row, field or class reruns the later steps. After an import, `m_imported` blocks the import
 * buttons until a file or sheet is read again. Every long step goes through busyWhile, so 取消 and
 * the progress bar apply to all of them.
 */
#include "sheetimportform.h"

#include "data/connection.h"
#include "data/operators.h"
#include "importers/window/importwork.h"
#include "platform/dialogs.h"
#include "platform/elidededit.h"
#include "platform/guard.h"
#include "reports/exportmenu.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

Tbiaogedaoru_form *biaogedaoru_form = nullptr;

using namespace SheetImport;

namespace {
const QColor kRefusedTint(255, 222, 222), kDoubtTint(255, 246, 214);

// Formats a cell for the preview: a null value shows as an empty cell, a date as yyyy-MM-dd, and a
// boolean as 是 or 否.
QString shown(const QVariant &v) {
  if (v.isNull())
    return {};
  if (v.typeId() == QMetaType::QDate)
    return v.toDate().toString(u"yyyy-MM-dd");
  if (v.typeId() == QMetaType::Bool)
    return v.toBool() ? QStringLiteral("是") : QStringLiteral("否");
  return v.toString();
}

// A column's letters as a spreadsheet names it (A, B, …, AA).
QString columnName(int c) {
  // Works like bijective base 26. Worked example: zero-based column 27 becomes 28; 28 gives 'B'
  // and carries 1; 1 gives 'A'; the result is "AB".
  QString s;
  for (++c; c > 0; c = (c - 1) / 26)
    s.prepend(QChar(u'A' + (c - 1) % 26));
  return s;
}

// Builds a read-only, one-row-at-a-time table view. The preview and report grids share it so both
// behave the same for keyboard and selection.
QTableView *grid(QWidget *parent, const char *name, const QString &accessible) {
  auto *v = new QTableView(parent);
  v->setObjectName(QString::fromLatin1(name));
  v->setAccessibleName(accessible);
  v->setTabKeyNavigation(false); // Tab leaves the grid, as it leaves every list
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode(QAbstractItemView::SingleSelection);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->verticalHeader()->hide();
  v->verticalHeader()->setDefaultSectionSize(20);
  v->horizontalHeader()->setHighlightSections(false);
  v->setWordWrap(false);
  return v;
}
} // namespace

// Every row of the preview as it would be stored: its row in the sheet
// (ticked to import it; a refused row cannot be ticked), what is wrong or
// doubtful, and the student fields. A model over the preview, so a
// sheet of 100,000 rows is shown without an item for each cell.
class Tbiaogedaoru_form::PreviewModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  // What is wrong with a row stands beside its number, where it is read
  // without scrolling past the fields.
  static constexpr int kProblems = 1;
  // Every reset retick the rows: each row that can be imported starts ticked and each refused row
  // starts unticked, so earlier choices do not survive a new preview.
  void reset(const Preview *p) {
    beginResetModel();
    m_p = p;
    m_ticked.assign(p ? p->rows.size() : 0, false);
    for (qsizetype i = 0; p && i < p->rows.size(); ++i)
      m_ticked[i] = !p->rows[i].refused();
    endResetModel();
  }
  QVector<bool> ticked() const { return QVector<bool>(m_ticked.begin(), m_ticked.end()); }
  // With no preview set there are no rows. The view therefore never calls data or flags, both of
  // which read `m_p` without checking it.
  int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() || !m_p ? 0 : int(m_p->rows.size()); }
  // Two leading columns, the sheet row number and the problems text, come before one column per
  // student field; headerData and data subtract 2 to reach the field.
  int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : kFieldCount + 2; }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
      return {};
    if (section == 0)
      return QStringLiteral("行");
    if (section == kProblems)
      return QStringLiteral("问题");
    // A field column's header is that field's label from studentFields, in the same order data
    // reads the values.
    return studentFields()[section - 2].label;
  }
  Qt::ItemFlags flags(const QModelIndex &index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the row-number column carries a tick box, and a refused row gets none, so it can never
    // be ticked from the view.
    if (index.column() == 0 && !m_p->rows[index.row()].refused())
      f |= Qt::ItemIsUserCheckable;
    return f;
  }
  QVariant data(const QModelIndex &index, int role) const override {
    const RowVerdict &v = m_p->rows[index.row()];
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
      // `sheetRow` is zero-based; adding one shows the row number as the spreadsheet shows it.
      if (c == 0)
        return v.sheetRow + 1;
      if (c == kProblems)
        return v.text();
      return shown(v.value(studentFields()[c - 2].field));
    case Qt::ToolTipRole:
      return c == kProblems ? v.text() : QVariant();
    case Qt::CheckStateRole:
      if (c != 0)
        return {};
      return m_ticked[index.row()] ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole:
      // A refused row is tinted red even when it is also doubtful; only rows that are not refused
      // get the doubt tint.
      if (v.refused())
        return kRefusedTint;
      if (v.doubtful())
        return kDoubtTint;
      return {};
    default: return {};
    }
  }
  bool setData(const QModelIndex &index, const QVariant &value, int role) override {
    // Refuses a tick on a refused row even when asked directly. This keeps ticked() free of
    // refused rows.
    if (role != Qt::CheckStateRole || index.column() != 0 || m_p->rows[index.row()].refused())
      return false;
    m_ticked[index.row()] = value.toInt() == Qt::Checked;
    // Announcing the change lets the window, through its dataChanged connection, re-enable 导入勾选的行
    // as soon as the first tick appears.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }

private:
  const Preview *m_p = nullptr;
  // One entry per preview row, in row order, with the same indexes that ticked() returns to
  // importClick.
  std::vector<bool> m_ticked;
};

// What became of every row: imported with its 编号, or why not.
class Tbiaogedaoru_form::ReportModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;
  // Points at outcomes owned by the window, so the grid reads whatever `m_written` holds without
  // copying it.
  void reset(const QVector<Outcome> *o) {
    beginResetModel();
    m_o = o;
    endResetModel();
  }
  static QStringList titles() {
    return {QStringLiteral("行"), QStringLiteral("姓名"), QStringLiteral("编号"), QStringLiteral("未导入的原因")};
  }
  // Shared by the grid and the export below, so both show the same four values per outcome.
  static QVariant cell(const Outcome &o, int c) {
    switch (c) {
    case 0: return o.sheetRow + 1;
    case 1: return o.name;
    case 2: return o.number;
    default: return o.reason;
    }
  }
  int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() || !m_o ? 0 : int(m_o->size()); }
  int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    return o == Qt::Horizontal && role == Qt::DisplayRole ? titles().value(section) : QVariant();
  }
  QVariant data(const QModelIndex &index, int role) const override {
    const Outcome &o = (*m_o)[index.row()];
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == 3))
      return cell(o, index.column());
    // Any row that was not imported is tinted, whatever its reason.
    if (role == Qt::BackgroundRole && !o.imported())
      return kRefusedTint;
    return {};
  }

private:
  const QVector<Outcome> *m_o = nullptr;
};

Tbiaogedaoru_form::Tbiaogedaoru_form(std::function<Location()> where, std::function<void()> changed,
                                     std::function<QString()> currentClass, QWidget *parent)
    : FormBase(QStringLiteral("biaogedaoru_form"), QStringLiteral("从表格导入学员"), QSize(820, 580), parent),
      m_where(std::move(where)), m_changed(std::move(changed)), m_currentClass(std::move(currentClass)) {
  // The bar and the phase under everything, 取消 for the work.
  m_progress = new ImportProgress(this, QRect(0, 580 - 18, 820, 18), QRect(8, 530, 300, 16));
  ProgressBar1 = m_progress->bar;
  phase_label = m_progress->phase;
  // Only the first window made becomes the global `biaogedaoru_form`; the destructor clears it
  // only if it is still this window.
  if (!biaogedaoru_form)
    biaogedaoru_form = this;
  auto caption = [this](const char *name, const QString &text, QRect g) {
    auto *l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(g);
    return l;
  };

  Label1 = caption("Label1", QStringLiteral("表格文件(&F)"), QRect(8, 11, 84, 16));
  source_edit = new ElidedPathEdit(this);
  source_edit->setObjectName(QStringLiteral("source_edit"));
  source_edit->setGeometry(96, 8, 684, 22);
  source_edit->setAccessibleName(QStringLiteral("表格文件"));
  Label1->setBuddy(source_edit);
  ToolButton1 = new QToolButton(this);
  ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
  ToolButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  ToolButton1->setAutoRaise(true);
  ToolButton1->setGeometry(786, 6, 26, 24);
  ToolButton1->setFocusPolicy(Qt::StrongFocus);
  ToolButton1->setAccessibleName(QStringLiteral("选择表格文件"));
  ToolButton1->setToolTip(QStringLiteral("选择 Excel、WPS 或 LibreOffice 的表格（.xlsx、.xls、.ods）或 CSV 文件"));
  connect(ToolButton1, &QToolButton::clicked, this, [this] { guarded(this, [this] { ToolButton1Click(); }); });

  sheet_label = caption("sheet_label", QStringLiteral("工作表(&S)"), QRect(8, 41, 84, 16));
  sheet_box = new QComboBox(this);
  sheet_box->setObjectName(QStringLiteral("sheet_box"));
  sheet_box->setAccessibleName(QStringLiteral("工作表"));
  sheet_box->setGeometry(96, 38, 200, 24);
  sheet_label->setBuddy(sheet_box);
  connect(sheet_box, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { sheetChanged(); }); });
  title_label = caption("title_label", QStringLiteral("标题在第(&R)"), QRect(312, 41, 70, 16));
  title_spin = new QSpinBox(this);
  title_spin->setObjectName(QStringLiteral("title_spin"));
  title_spin->setAccessibleName(QStringLiteral("标题所在的行"));
  title_spin->setGeometry(384, 38, 64, 24);
  title_spin->setRange(1, 1);
  // Without this, typing 12 would first preview with title row 1 and then again with 12.
  title_spin->setKeyboardTracking(false); // typed "12" previews once, not for 1 and then 12
  title_label->setBuddy(title_spin);
  title_after = caption("title_after", QStringLiteral("行"), QRect(452, 41, 20, 16));
  connect(title_spin, &QSpinBox::valueChanged, this, [this] { guarded(this, [this] { titleRowChanged(); }); });
  class_label = caption("class_label", QStringLiteral("导入到班次(&K)"), QRect(488, 41, 90, 16));
  class_box = new QComboBox(this);
  class_box->setObjectName(QStringLiteral("class_box"));
  class_box->setAccessibleName(QStringLiteral("导入到班次"));
  class_box->setToolTip(QStringLiteral("没有班次一列、或班次一格空着的行导入到这个班次"));
  class_box->setGeometry(580, 38, 232, 24);
  class_label->setBuddy(class_box);
  connect(class_box, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { classChanged(); }); });

  summary_label = new QLabel(this);
  summary_label->setObjectName(QStringLiteral("summary_label"));
  summary_label->setGeometry(8, 66, 804, 34);
  summary_label->setWordWrap(true);
  summary_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  summary_label->setText(QStringLiteral("选择学员名单的表格文件。导入之前先显示每一行将怎样保存、有什么问题，什么也不会写入。"));

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 102, 804, 370);
  auto page = [this](const char *name, const QString &title) { return ImportWork::page(PageControl1, name, title); };
  mapping_sheet = page("mapping_sheet", QStringLiteral("字段对应"));
  mapping_list = ImportWork::list(mapping_sheet, "mapping_list", QStringLiteral("表格的列与学员的字段"),
                      {QStringLiteral("列"), QStringLiteral("标题"), QStringLiteral("示例"), QStringLiteral("导入到")});
  mapping_list->setGeometry(4, 4, 790, 300);
  mapping_list->setColumnWidth(0, 50);
  mapping_list->setColumnWidth(1, 200);
  mapping_list->setColumnWidth(2, 300);
  field_label = new QLabel(QStringLiteral("这一列导入到(&M)"), mapping_sheet);
  field_label->setObjectName(QStringLiteral("field_label"));
  field_label->setGeometry(4, 313, 100, 16);
  field_box = new QComboBox(mapping_sheet);
  field_box->setObjectName(QStringLiteral("field_box"));
  field_box->setAccessibleName(QStringLiteral("选中的列导入到"));
  field_box->setGeometry(108, 309, 180, 24);
  field_box->addItem(QStringLiteral("不导入"), int(SheetImport::Field::None));
  for (const FieldInfo &f : studentFields())
    field_box->addItem(f.label, int(f.field));
  field_label->setBuddy(field_box);
  connect(field_box, &QComboBox::currentIndexChanged, this, [this] { guarded(this, [this] { fieldChanged(); }); });
  connect(mapping_list, &QTreeWidget::currentItemChanged, this, [this] { showField(); });

  preview_sheet = page("preview_sheet", QStringLiteral("预览"));
  preview_view = grid(preview_sheet, "preview_view", QStringLiteral("每一行将怎样保存"));
  preview_view->setGeometry(4, 4, 790, 330);
  m_model = new PreviewModel(this);
  preview_view->setModel(m_model);
  preview_view->setColumnWidth(0, 60);
  preview_view->setColumnWidth(PreviewModel::kProblems, 300); // its whole text on hover
  // Any tick change re-runs setBusy so 导入勾选的行 follows whether any row is ticked.
  connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { setBusy(m_busy); });

  problems_sheet = page("problems_sheet", QStringLiteral("问题"));
  problems_list = ImportWork::list(problems_sheet, "problems_list", QStringLiteral("整张表的问题"), {QStringLiteral("说明")});
  problems_list->setGeometry(4, 4, 790, 330);
  problems_list->setWordWrap(true);

  report_sheet = page("report_sheet", QStringLiteral("导入结果"));
  report_view = grid(report_sheet, "report_view", QStringLiteral("导入了哪些行、跳过了哪些行"));
  report_view->setGeometry(4, 4, 790, 330);
  m_report = new ReportModel(this);
  report_view->setModel(m_report);
  report_view->horizontalHeader()->setStretchLastSection(true); // a reason is read whole
  report_view->setToolTip(QStringLiteral("右键可导出到 Excel 或 CSV"));
  ExportMenu::attach(report_view, QStringLiteral("导入结果"), [this] {
    QList<Export::Column> columns;
    const QStringList titles = ReportModel::titles();
    // One export kind per report column, in the order given by titles(); only the reason column
    // (index 3) gets a width of 60.
    const Export::Kind kinds[] = {Export::Kind::Integer, Export::Kind::Text, Export::Kind::CodeText, Export::Kind::Text};
    for (int c = 0; c < titles.size(); ++c)
      columns << Export::Column{titles[c], kinds[c], c == 3 ? 60 : 0};
    // The export pulls rows one at a time. `at` is shared by the copies of the row callback and
    // starts at 0 for each export, then stops after the last outcome.
    auto at = std::make_shared<qsizetype>(0);
    return std::make_unique<Export::ValueSource>(
        columns,
        [this, at](QVector<QVariant> &row) {
          if (*at >= m_written.outcomes.size())
            return false;
          const Outcome &o = m_written.outcomes[(*at)++];
          row.resize(4);
          for (int c = 0; c < 4; ++c)
            row[c] = ReportModel::cell(o, c);
          return true;
        },
        m_written.outcomes.size());
  });

  history_sheet = page("history_sheet", QStringLiteral("以往导入"));
  // The history lists only spreadsheet imports, and its undo runs through this window's run, so
  // the undo shares the busy state, the bar and the cancel flag with this window's own work.
  history = new ImportHistory(Import::Kind::Spreadsheet,
                              [this](const QString &phase, const std::function<void(Connection &)> &work) { run(phase, work); },
                              &m_progress->cancel, history_sheet);
  history->setGeometry(0, 0, 798, 340);
  history_list = history->history_list;
  history_list->setGeometry(4, 4, 790, 294);
  undo_button = history->undo_button;
  undo_button->setGeometry(4, 304, 120, 26);
  // After an undo, the sentence replaces the result, the other windows are told to read again, and
  // the history list is read again to show the batch as undone.
  connect(history, &ImportHistory::undone, this, [this](const QString &text) {
    result_label->setText(text);
    result_label->setStyleSheet(QString());
    if (m_changed)
      guarded(this, [this] { m_changed(); });
    refreshHistory();
  });

  result_label = ImportWork::resultLabel(this, QRect(8, 476, 804, 44));


  all_button = FormBase::pushButton(this, "all_button", QStringLiteral("导入全部可导入的行(&A)"), QRect(436, 526, 150, 26));
  ticked_button = FormBase::pushButton(this, "ticked_button", QStringLiteral("导入勾选的行(&T)"), QRect(592, 526, 120, 26));
  close_button = FormBase::pushButton(this, "close_button", QStringLiteral("关闭(&C)"), QRect(732, 526, 80, 26));
  FormBase::onClick(all_button, this, [this] { importClick(false); });
  FormBase::onClick(ticked_button, this, [this] { importClick(true); });
  connect(close_button, &QPushButton::clicked, this, &Tbiaogedaoru_form::closeClick);

  // The Tab order: the file, then the reading options, the tab bar, then each page's controls in
  // page order, and finally the buttons.
  setTabCycle({source_edit, ToolButton1, sheet_box, title_spin, class_box, PageControl1->findChild<QTabBar *>(), mapping_list,
               field_box, preview_view, problems_list, report_view, history_list, undo_button, all_button, ticked_button,
               close_button});
  setBusy(false);
}

Tbiaogedaoru_form::~Tbiaogedaoru_form() {
  if (biaogedaoru_form == this)
    biaogedaoru_form = nullptr;
}

void Tbiaogedaoru_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // Only when the program shows the window, not when it comes back from being minimized, and never
  // while work runs. Class names and history are then read on the window's own thread.
  if (!e->spontaneous() && !m_busy)
    guarded(this, [this] {
      Connection c;
      ImportWork::open(c, m_where());
      refreshClasses(c);
      history->refresh(c);
      setBusy(m_busy);
    });
}

void Tbiaogedaoru_form::refreshClasses(Connection &c) {
  // The class already chosen is kept across refreshes. On the first fill, `m_currentClass`
  // supplies the class to start with.
  const QString kept = class_box->count() ? class_box->currentData().toString() : m_currentClass ? m_currentClass() : QString();
  // Blocked so that refilling the box does not fire classChanged, which would otherwise build a
  // new preview for each change.
  const QSignalBlocker quiet(class_box);
  class_box->clear();
  class_box->addItem(QStringLiteral("（按表中的班次）"), QString());
  for (const Import::Found &f : Import::readAll(c, QStringLiteral("开班计划"), {QStringLiteral("班次名称")})) {
    const QString name = f.values.value(0).toString();
    if (!name.isEmpty())
      class_box->addItem(name, name);
  }
  // If the kept class is no longer there, findData gives -1 and the first entry (按表中的班次) is
  // chosen.
  class_box->setCurrentIndex(std::max(0, class_box->findData(kept)));
}

void Tbiaogedaoru_form::setBusy(bool busy) {
  m_busy = busy;
  close_button->setText(busy ? QStringLiteral("取消(&C)") : QStringLiteral("关闭(&C)"));
  using Operators::Action;
  const bool allowed = Operators::allowed(Action::Import);
  const QString refusal = allowed ? QString() : Operators::refusal(Action::Import);
  // Importing needs a file read without error, no import made from it yet, a preview that was not
  // cancelled, and at least one row.
  const bool ready = !busy && m_book.ok() && !m_imported && !m_preview.cancelled && !m_preview.rows.isEmpty();
  const QVector<bool> t = ticked();
  // 导入全部 needs at least one row that is not refused. Example: 10 rows with 10 refused keep it
  // disabled.
  all_button->setEnabled(ready && allowed && m_preview.refused < m_preview.rows.size());
  ticked_button->setEnabled(ready && allowed && t.contains(true));
  for (QPushButton *b : {all_button, ticked_button})
    b->setToolTip(refusal);
  const bool read = !busy && m_book.ok();
  ToolButton1->setEnabled(!busy);
  for (QWidget *w : std::initializer_list<QWidget *>{sheet_box, title_spin, class_box, field_box})
    w->setEnabled(read);
  // The loop above enabled the reading controls; these lines narrow that. Sheets can be chosen
  // only when there are several, and the field box works only with a column selected.
  sheet_box->setEnabled(read && m_book.sheets.size() > 1);
  field_box->setEnabled(read && mapping_list->currentItem());
  // The class can be chosen even before a file is read, so the first preview already uses it.
  class_box->setEnabled(!busy);
  history->setBusy(busy);
}

void Tbiaogedaoru_form::busyWhile(const QString &phase, const std::function<void()> &work) {
  m_progress->run(phase, work, [this](bool busy) { setBusy(busy); });
}

void Tbiaogedaoru_form::run(const QString &phase, const std::function<void(Connection &)> &work) {
  // `m_where()` is asked on the window's thread when the work starts; the connection itself is
  // opened on the worker.
  busyWhile(phase, ImportWork::withConnection(m_where(), work));
}

void Tbiaogedaoru_form::ToolButton1Click() {
  const QString path = Dialogs::openFileName(
      this, {QStringLiteral("选择学员名单的表格文件"), source_edit->text().isEmpty() ? QDir::homePath() : source_edit->text(),
             QStringLiteral("表格文件 (*.xlsx *.xls *.ods *.csv *.XLSX *.XLS *.ODS *.CSV);;Excel 工作簿 (*.xlsx *.xls);;"
                            "OpenDocument 表格 (*.ods);;CSV 文件 (*.csv);;所有文件 (*)"),
             {}, false, Dialogs::FileRequest::Open});
  if (path.isEmpty())
    return;
  openFile(path);
}

void Tbiaogedaoru_form::read(const QString &path, const ReadOptions &o) {
  Book b;
  // Reading reports only cells read and never a total, so the bar stays in its busy animation for
  // the whole reading.
  busyWhile(QStringLiteral("正在读取表格…"), [&] {
    b = SheetImport::read(path, o, &m_progress->cancel, [this](qint64 cells) { m_progress->done = cells; });
  });
  // The worker fills a local Book that replaces `m_book` only after it returns. If the reading
  // throws, `m_book` keeps what it held before.
  m_book = std::move(b);
}

void Tbiaogedaoru_form::openFile(const QString &path) {
  source_edit->setText(QDir::toNativeSeparators(path));
  // Everything from an earlier file is cleared first, so a failed or cancelled reading leaves none
  // of it shown or importable.
  m_book = Book{};
  m_mapping = Mapping{};
  m_preview = Preview{};
  m_imported = false;
  m_model->reset(nullptr);
  result_label->clear();
  result_label->setStyleSheet(QString());
  read(path, {});
  // The encoding question comes only for a CSV read without error and with its encoding uncertain.
  // A 取消 there stops before showBook; askEncoding has already said so.
  if (m_book.ok() && m_book.format == u"csv" && !m_book.encodingCertain && !askEncoding())
    return;
  showBook();
}

// A CSV whose bytes read right in either encoding: the user sees the start
// of the file both ways and says which is right.
bool Tbiaogedaoru_form::askEncoding() {
  const QList<EncodingSample> samples = encodingSamples(m_book.path);
  // With fewer than two samples there is nothing to choose between, so the reading stands as it
  // is.
  if (samples.size() < 2)
    return true;
  QString text = QStringLiteral("看不出文件 %1 是哪种编码保存的。下面是按两种编码读出的开头几行，请选择读得通的那一种：")
                     .arg(QDir::toNativeSeparators(m_book.path));
  for (const EncodingSample &s : samples)
    text += QStringLiteral("\n\n按 %1：\n%2").arg(s.label, s.text);
  const Dialogs::Button b = Dialogs::message(
      this, {Dialogs::Icon::Question, QStringLiteral("CorvaneTessaly"), text, Dialogs::Yes | Dialogs::No | Dialogs::Cancel, {},
             {{Dialogs::Yes, samples[0].label}, {Dialogs::No, samples[1].label}}});
  if (b == Dialogs::Cancel) {
    m_book = Book{};
    summary_label->setText(QStringLiteral("没有读取 %1。").arg(QDir::toNativeSeparators(source_edit->text())));
    setBusy(false);
    return false;
  }
  const QString encoding = samples[b == Dialogs::Yes ? 0 : 1].encoding;
  // The file is read again only when the chosen encoding differs from the one already used.
  if (encoding != m_book.encoding) {
    ReadOptions o;
    o.encoding = encoding;
    read(m_book.path, o);
  }
  return true;
}

void Tbiaogedaoru_form::showBook() {
  {
    // Blocked so that filling the sheet box does not fire sheetChanged and read the sheet again.
    const QSignalBlocker quiet(sheet_box);
    sheet_box->clear();
    for (const SheetInfo &s : m_book.sheets)
      sheet_box->addItem(s.hidden ? s.name + QStringLiteral("（隐藏）") : s.name);
    sheet_box->setCurrentIndex(m_book.sheet);
  }
  // A failed reading shows its sentence in red and clears the mapping and the preview. The error
  // dialog is skipped when the failure was the user's own 取消.
  if (!m_book.ok()) {
    summary_label->clear();
    result_label->setText(m_book.result.sentence);
    result_label->setStyleSheet(QStringLiteral("color: #b00000"));
    showMapping();
    showPreview();
    if (m_book.result.outcome != ChildProcess::Outcome::Cancelled)
      Dialogs::error(this, m_book.result.sentence, m_book.result.detail);
    return;
  }
  m_mapping = proposeMapping(m_book);
  showMapping();
  makePreview();
}

void Tbiaogedaoru_form::sheetChanged() {
  // Without a book and without any sheet names there is nothing to switch between.
  if (!m_book.ok() && m_book.sheets.isEmpty())
    return;
  const int sheet = sheet_box->currentIndex();
  // Re-selecting the sheet already read, or an empty box, does nothing.
  if (sheet < 0 || sheet == m_book.sheet)
    return;
  ReadOptions o;
  o.sheet = sheet;
  o.encoding = m_book.encoding;
  const QList<SheetInfo> sheets = m_book.sheets;
  m_imported = false;
  // After a failed reading `m_book.path` can be empty, so the path shown in the edit is used
  // instead.
  read(m_book.path.isEmpty() ? QDir::fromNativeSeparators(source_edit->text()) : m_book.path, o);
  if (m_book.sheets.isEmpty())
    m_book.sheets = sheets; // a sheet that failed keeps the others choosable
  showBook();
}

void Tbiaogedaoru_form::titleRowChanged() {
  if (!m_book.ok())
    return;
  // The first row holding a value from the one given on.
  const int want = title_spin->value() - 1;
  // The spin shows one-based sheet rows, but the mapping needs the index of a row that was read.
  // Example: read rows at sheet rows 0, 1 and 4, and 3 typed, give want 2 and index 2. The title
  // becomes sheet row 4, shown as 5.
  int row = -1;
  for (int i = 0; i < m_book.rowCount() && row < 0; ++i)
    if (m_book.sheetRow(i) >= want)
      row = i;
  // Nothing changes if no read row lies at or below the row typed, or if the title row is already
  // that row.
  if (row < 0 || row == m_mapping.titleRow)
    return;
  m_mapping = proposeMapping(m_book, row);
  showMapping();
  makePreview();
}

void Tbiaogedaoru_form::fieldChanged() {
  QTreeWidgetItem *item = mapping_list->currentItem();
  if (!item || !m_book.ok())
    return;
  // The mapping list has one row per sheet column in order, so the selected row's index is the
  // column's index in `m_mapping.fields`.
  const int column = mapping_list->indexOfTopLevelItem(item);
  const auto f = SheetImport::Field(field_box->currentData().toInt());
  if (column < 0 || column >= m_mapping.fields.size() || m_mapping.fields[column] == f)
    return;
  m_mapping.set(column, f);
  // A mapping changed by hand is no longer the one remembered, so the summary stops saying it was
  // carried over.
  m_mapping.remembered = false;
  showMapping();
  makePreview();
}

void Tbiaogedaoru_form::classChanged() {
  // After an import, the class no longer changes anything until a new reading.
  if (m_book.ok() && !m_imported)
    makePreview();
}

void Tbiaogedaoru_form::showMapping() {
  // Keeps the selected column by position, so the same column stays selected after the list is
  // rebuilt.
  const int current = mapping_list->currentItem() ? mapping_list->indexOfTopLevelItem(mapping_list->currentItem()) : 0;
  mapping_list->clear();
  {
    // Blocked so that setting the range and value does not fire titleRowChanged and start a new
    // mapping.
    const QSignalBlocker quiet(title_spin);
    const bool titled = m_book.ok() && m_mapping.titleRow >= 0;
    // The spin's range ends at the last read row's sheet row, one-based. Example: a last row at
    // sheet row 99 gives 1 to 100.
    title_spin->setRange(1, std::max(1, m_book.ok() && m_book.rowCount() ? m_book.sheetRow(m_book.rowCount() - 1) + 1 : 1));
    title_spin->setValue(titled ? m_book.sheetRow(m_mapping.titleRow) + 1 : 1);
  }
  if (!m_book.ok())
    return;
  for (int c = 0; c < m_mapping.fields.size(); ++c) {
    // The first value under the titles, as a sample of what the column holds.
    QString sample;
    // Looks down from the row below the titles for the first row that reaches this column. Only
    // rows with fewer cells are skipped; the first cell that exists is used even if it is empty.
    for (int i = m_mapping.titleRow + 1; i < m_book.rowCount() && sample.isEmpty(); ++i) {
      const Cells cells = m_book.cells(i);
      if (c < cells.size())
        sample = Book::displayText(cells[c]);
    }
    auto *item = new QTreeWidgetItem(mapping_list);
    item->setText(0, columnName(c));
    item->setText(1, m_mapping.titles.value(c));
    item->setText(2, sample);
    const SheetImport::Field f = m_mapping.fields[c];
    item->setText(3, f == SheetImport::Field::None ? QStringLiteral("不导入") : fieldInfo(f).label);
  }
  if (mapping_list->topLevelItemCount())
    mapping_list->setCurrentItem(mapping_list->topLevelItem(std::clamp(current, 0, mapping_list->topLevelItemCount() - 1)));
  showField();
}

void Tbiaogedaoru_form::showField() {
  QTreeWidgetItem *item = mapping_list->currentItem();
  const int column = item ? mapping_list->indexOfTopLevelItem(item) : -1;
  const QSignalBlocker quiet(field_box);
  // If the column's field is not in the box, findData gives -1 and max picks the first entry
  // (不导入); with no column selected, the first entry is picked as well.
  field_box->setCurrentIndex(column >= 0 && column < m_mapping.fields.size()
                                 ? std::max(0, field_box->findData(int(m_mapping.fields[column])))
                                 : 0);
  setBusy(m_busy);
}

void Tbiaogedaoru_form::makePreview() {
  Target t;
  t.className = class_box->currentData().toString();
  Preview p;
  // The old preview is dropped before the work starts, so the view never shows rows from a Preview
  // while it is being replaced.
  m_preview = Preview{};
  m_model->reset(nullptr);
  run(QStringLiteral("正在检查每一行…"), [&](Connection &c) {
    // The work builds into the local `p`; `m_preview` takes it only after the run returns. If the
    // run throws, the preview stays empty.
    p = buildPreview(m_book, m_mapping, t, c, [this](qint64 done, qint64 total) { return m_progress->report(done, total); });
  });
  m_preview = std::move(p);
  showPreview();
}

void Tbiaogedaoru_form::showPreview() {
  const Preview &p = m_preview;
  // A cancelled preview shows no rows, so none can be ticked.
  m_model->reset(p.cancelled ? nullptr : &p);
  problems_list->clear();
  for (const QString &s : p.problems) {
    auto *item = new QTreeWidgetItem(problems_list);
    item->setText(0, s);
    item->setToolTip(0, s);
  }
  PageControl1->setTabText(PageControl1->indexOf(problems_sheet),
                           p.problems.isEmpty() ? QStringLiteral("问题") : QStringLiteral("问题（%1）").arg(p.problems.size()));
  if (!m_book.ok()) {
    setBusy(m_busy);
    return;
  }
  const QLocale locale;
  const qsizetype n = p.rows.size();
  QString s;
  if (p.cancelled) {
    s = QStringLiteral("预览已取消。改一下字段对应、标题行或班次，就会重新预览。");
  } else {
    s = QStringLiteral("共 %1 行：可导入 %2，有疑问 %3，不能导入 %4。")
            .arg(locale.toString(n), locale.toString(n - p.refused), locale.toString(p.doubtful), locale.toString(p.refused));
    if (m_mapping.titleRow >= 0)
      s += QStringLiteral("标题在第 %1 行").arg(m_book.sheetRow(m_mapping.titleRow) + 1);
    if (m_mapping.remembered)
      s += QStringLiteral("；字段对应沿用上次导入同样标题的表格时的选择");
    if (m_mapping.titleRow >= 0 || m_mapping.remembered)
      s += u'。';
    if (!p.problems.isEmpty())
      s += QStringLiteral("另有 %1 个问题，见“问题”。").arg(p.problems.size());
  }
  summary_label->setText(s);
  // The "nothing written" note is kept off after an import, so it cannot replace the import's
  // summary.
  if (!p.cancelled && !m_imported)
    result_label->setText(QStringLiteral("预览完成，什么也没有写入。"));
  setBusy(m_busy);
}

QVector<bool> Tbiaogedaoru_form::ticked() const { return m_model ? m_model->ticked() : QVector<bool>{}; }

void Tbiaogedaoru_form::importClick(bool tickedOnly) {
  if (m_busy || !m_book.ok() || m_imported)
    return;
  // 导入全部 chooses every row; refused rows are left out of the count here as they are when writing.
  QVector<bool> chosen = tickedOnly ? ticked() : QVector<bool>(m_preview.rows.size(), true);
  int rows = 0;
  for (qsizetype i = 0; i < chosen.size(); ++i)
    rows += chosen[i] && !m_preview.rows[i].refused();
  if (rows == 0) {
    Dialogs::error(this, QStringLiteral("没有可以导入的行。"));
    return;
  }
  QString source = QDir::toNativeSeparators(m_book.path);
  // With several sheets, the source names the sheet too, so the history tells imports from one
  // book apart.
  if (m_book.sheets.size() > 1 && m_book.sheet >= 0)
    source += QStringLiteral("：") + m_book.sheets[m_book.sheet].name;
  if (Dialogs::warning(this,
                       QStringLiteral("要把 %1 中的 %2 行导入为新学员吗?\n导入在一个事务中完成：要么全部写入，要么什么也不写入；"
                                      "之后可以在“以往导入”中撤销这次导入。")
                           .arg(source)
                           .arg(rows),
                       Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
    return;
  Written w;
  try {
    run(QStringLiteral("正在导入…"), [&](Connection &c) {
      w = SheetImport::write(c, m_preview, chosen, source, &m_progress->cancel,
                             [this](qint64 done, qint64 total) { return m_progress->report(done, total); });
    });
  } catch (const EDatabaseError &e) {
    // An interruption, such as 取消, only shows its sentence and leaves `m_imported` false, so the
    // same rows can be imported again; any other error propagates.
    if (e.kind() != ErrorKind::Interrupted)
      throw;
    result_label->setText(e.sentence());
    result_label->setStyleSheet(QString());
    return;
  }
  m_written = std::move(w);
  m_imported = true; // importing the same rows again would need a new reading
  // The report grid points into `m_written`, which stays until the next import replaces it.
  m_report->reset(&m_written.outcomes);
  // Only a mapping that was actually imported is remembered, for the next sheet with the same
  // titles.
  rememberMapping(m_mapping);
  result_label->setText(m_written.summary);
  result_label->setStyleSheet(QString());
  PageControl1->setCurrentWidget(report_sheet);
  if (m_changed)
    guarded(this, [this] { m_changed(); });
  refreshHistory();
  Dialogs::plain(this, m_written.summary);
}

void Tbiaogedaoru_form::refreshHistory() {
  Connection c;
  ImportWork::open(c, m_where());
  history->refresh(c);
  setBusy(m_busy);
}

void Tbiaogedaoru_form::reject() {
  // While work runs, Escape and the close box request a cancel instead of closing. The window
  // stays until the work returns, and nothing is written.
  if (m_busy) {
    m_progress->cancel = true;
    return;
  }
  FormBase::reject();
}

void Tbiaogedaoru_form::closeClick() {
  if (m_busy) {
    m_progress->cancel = true; // 取消: the reading, preview or writing stops, nothing is written
    return;
  }
  close();
}
