/*
 * Runs the window that brings an old-version database, or its backup, into the current one.
 * Choosing a file reads a preview. The preview fills the overview, mapping, problem and conflict
 * pages, and 导入 writes it together with the conflict choices. Reading, writing and undo all go
 * through run(), which hands a connection to the work while ImportProgress shows progress and the
 * close button acts as cancel. m_preview is the state the handlers share: its ok flag decides
 * whether importing is allowed, and it is spent after one import. setBusy() recomputes which
 * controls are enabled, and is called again after each change to busy state, preview or conflicts.
 */
#include "daoruform.h"

#include "data/audit.h"
#include "data/connection.h"
#include "data/operators.h"
#include "platform/dialogs.h"
#include "platform/elidededit.h"
#include "platform/guard.h"
#include "importers/window/importwork.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

// Points at the first form built. Only that form's destructor clears it, so a later form never
// replaces it.
Tdaoru_form *daoru_form = nullptr;

namespace {
using OldImport::Choice;
using OldFile::OldTable;

// These roles sit on column 0 of each conflict item. choices() reads them back to build the
// choices passed to the import.
constexpr int kChoiceRole = Qt::UserRole;     // the row's own choice, when it has one
constexpr int kRowRole = Qt::UserRole + 1;    // the old file's row
constexpr int kTableRole = Qt::UserRole + 2;  // OldTable

QString gapKind(OldFile::Gap::Kind k) {
  using K = OldFile::Gap::Kind;
  switch (k) {
  case K::MissingTable: return QStringLiteral("缺少的表");
  case K::MissingColumn: return QStringLiteral("缺少的列");
  case K::OtherType: return QStringLiteral("类型不符");
  case K::Renamed: return QStringLiteral("改了名的列");
  case K::ExtraColumn: return QStringLiteral("多出的列");
  case K::ExtraTable: return QStringLiteral("多出的表");
  }
  return {};
}
} // namespace

Tdaoru_form::Tdaoru_form(std::function<Location()> where, std::function<void()> changed, QWidget *parent)
    : FormBase(QStringLiteral("daoru_form"), QStringLiteral("导入旧版数据库"), QSize(720, 540), parent),
      m_where(std::move(where)), m_changed(std::move(changed)) {
  // The bar and the phase under everything, 取消 for the work.
  m_progress = new ImportProgress(this, QRect(0, 540 - 18, 720, 18), QRect(8, 470, 400, 16));
  ProgressBar1 = m_progress->bar;
  phase_label = m_progress->phase;
  if (!daoru_form)
    daoru_form = this;

  Label1 = new QLabel(QStringLiteral("旧版数据库(&D)"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(8, 11, 84, 16);
  source_edit = new ElidedPathEdit(this);
  source_edit->setObjectName(QStringLiteral("source_edit"));
  source_edit->setGeometry(96, 8, 584, 22);
  source_edit->setAccessibleName(QStringLiteral("旧版数据库或备份文件"));
  Label1->setBuddy(source_edit);
  ToolButton1 = new QToolButton(this);
  ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
  ToolButton1->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  ToolButton1->setAutoRaise(true);
  ToolButton1->setGeometry(686, 6, 26, 24);
  ToolButton1->setFocusPolicy(Qt::StrongFocus);
  ToolButton1->setAccessibleName(QStringLiteral("选择旧版数据库或备份文件"));
  ToolButton1->setToolTip(QStringLiteral("选择旧版程序的数据库（vindero.mdb）或它的备份（.bck）"));
  connect(ToolButton1, &QToolButton::clicked, this, [this] { guarded(this, [this] { ToolButton1Click(); }); });

  summary_label = new QLabel(this);
  summary_label->setObjectName(QStringLiteral("summary_label"));
  summary_label->setGeometry(8, 34, 704, 34);
  summary_label->setWordWrap(true);
  summary_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  summary_label->setText(QStringLiteral("选择旧版学员管理系统的数据库文件（vindero.mdb）或它的备份（.bck）。"
                                        "导入之前先显示预览，什么也不会写入。"));

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 70, 704, 330);
  auto page = [this](const char *name, const QString &title) { return ImportWork::page(PageControl1, name, title); };
  tables_sheet = page("tables_sheet", QStringLiteral("概况"));
  tables_list = ImportWork::list(tables_sheet, "tables_list", QStringLiteral("旧文件的表和导入结果"),
                     {QStringLiteral("旧版的表"), QStringLiteral("行数"), QStringLiteral("导入到"), QStringLiteral("怎样导入")});
  tables_list->setGeometry(4, 4, 690, 150);
  tables_list->setColumnWidth(0, 90);
  tables_list->setColumnWidth(1, 60);
  tables_list->setColumnWidth(2, 90);
  tables_list->setWordWrap(true);
  auto *decisions = new QPlainTextEdit(tables_sheet);
  decisions->setObjectName(QStringLiteral("decisions_text"));
  decisions->setAccessibleName(QStringLiteral("各表怎样导入"));
  decisions->setReadOnly(true);
  decisions->setTabChangesFocus(true);
  decisions->setGeometry(4, 158, 690, 140);
  // The per-table plan text comes from OldImport once, here, and is not refreshed by a preview.
  decisions->setPlainText(OldImport::decisions().join(u'\n'));

  mapping_sheet = page("mapping_sheet", QStringLiteral("字段对应"));
  mapping_list = ImportWork::list(mapping_sheet, "mapping_list", QStringLiteral("旧版的列与本系统的字段"),
                      {QStringLiteral("旧版的表和列"), QStringLiteral("类型"), QStringLiteral("本系统的字段"), QStringLiteral("说明")});
  mapping_list->setRootIsDecorated(true);
  mapping_list->setGeometry(4, 4, 690, 294);
  mapping_list->setColumnWidth(0, 150);
  mapping_list->setColumnWidth(1, 90);
  mapping_list->setColumnWidth(2, 170);

  problems_sheet = page("problems_sheet", QStringLiteral("不能照原样导入的"));
  problems_list = ImportWork::list(problems_sheet, "problems_list", QStringLiteral("不能照原样导入的内容"),
                       {QStringLiteral("种类"), QStringLiteral("说明")});
  problems_list->setGeometry(4, 4, 690, 294);
  problems_list->setColumnWidth(0, 90);

  conflicts_sheet = page("conflicts_sheet", QStringLiteral("冲突"));
  conflicts_list = ImportWork::list(conflicts_sheet, "conflicts_list", QStringLiteral("与本系统已有的行冲突"),
                        {QStringLiteral("表"), QStringLiteral("编号或班次名称"), QStringLiteral("本系统"), QStringLiteral("旧文件"),
                         QStringLiteral("不同之处"), QStringLiteral("处理")});
  conflicts_list->setGeometry(4, 4, 690, 256);
  conflicts_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  conflicts_list->setColumnWidth(0, 60);
  conflicts_list->setColumnWidth(1, 100);
  conflicts_list->setColumnWidth(2, 80);
  conflicts_list->setColumnWidth(3, 80);
  conflicts_list->setColumnWidth(4, 230);
  // Each button applies its choice to every selected conflict, which is why the list allows
  // extended selection.
  auto rowButton = [this](const char *name, const QString &text, int x, int w, Choice c) {
    QPushButton *b = FormBase::pushButton(conflicts_sheet, name, text, QRect(x, 266, w, 26));
    b->setToolTip(QStringLiteral("选中的冲突：%1").arg(OldImport::choiceText(c)));
    FormBase::onClick(b, this, [this, c] { chooseSelected(c); });
    return b;
  };
  ours_button = rowButton("ours_button", QStringLiteral("保留本系统的(&O)"), 4, 110, Choice::Ours);
  theirs_button = rowButton("theirs_button", QStringLiteral("采用旧文件的(&T)"), 118, 110, Choice::Theirs);
  both_button = rowButton("both_button", QStringLiteral("两者都保留(&B)"), 232, 100, Choice::Both);
  all_label = new QLabel(QStringLiteral("其余一律(&A)"), conflicts_sheet);
  all_label->setObjectName(QStringLiteral("all_label"));
  all_label->setGeometry(430, 271, 76, 16);
  all_box = new QComboBox(conflicts_sheet);
  all_box->setObjectName(QStringLiteral("all_box"));
  all_box->setAccessibleName(QStringLiteral("其余的冲突一律"));
  // The Choice is stored as item data, so choices() and showChoice() read the value rather than
  // the text.
  for (Choice c : {Choice::Ours, Choice::Theirs, Choice::Both})
    all_box->addItem(OldImport::choiceText(c), int(c));
  all_box->setGeometry(510, 267, 180, 24);
  all_label->setBuddy(all_box);
  // Changing the default relabels every row. Rows with their own choice keep showing it, so only
  // rows without one change.
  connect(all_box, &QComboBox::currentIndexChanged, this, [this] {
    for (int i = 0; i < conflicts_list->topLevelItemCount(); ++i)
      showChoice(conflicts_list->topLevelItem(i));
  });

  history_sheet = page("history_sheet", QStringLiteral("以往导入"));
  // The history page runs its reads and undo through this form's run(), so it shares the progress
  // bar and the cancel flag.
  history = new ImportHistory(std::nullopt, [this](const QString &phase, const std::function<void(Connection &)> &work) { run(phase, work); },
                              &m_progress->cancel, history_sheet);
  history->setGeometry(0, 0, 698, 300);
  history_list = history->history_list;
  history_list->setGeometry(4, 4, 690, 256);
  undo_button = history->undo_button;
  undo_button->setGeometry(4, 266, 120, 26);
  // After an undo, the form reports it, tells the rest of the program that data changed, and
  // reloads the list of imports.
  connect(history, &ImportHistory::undone, this, [this](const QString &text) {
    result_label->setText(text);
    result_label->setStyleSheet(QString());
    if (m_changed)
      guarded(this, [this] { m_changed(); });
    refreshHistory();
  });

  result_label = ImportWork::resultLabel(this, QRect(8, 404, 704, 54));


  import_button = FormBase::pushButton(this, "import_button", QStringLiteral("导入(&I)"), QRect(540, 466, 80, 26));
  close_button = FormBase::pushButton(this, "close_button", QStringLiteral("关闭(&C)"), QRect(632, 466, 80, 26));
  FormBase::onClick(import_button, this, [this] { importClick(); });
  connect(close_button, &QPushButton::clicked, this, &Tdaoru_form::closeClick);

  setTabCycle({source_edit, ToolButton1, PageControl1->findChild<QTabBar *>(), tables_list, decisions, mapping_list, problems_list, conflicts_list,
               ours_button, theirs_button, both_button, all_box, history_list, undo_button, import_button, close_button});
  // This step comes last because setBusy touches every widget above. It also disables import,
  // since the preview is still empty.
  setBusy(false);
}

Tdaoru_form::~Tdaoru_form() {
  if (daoru_form == this)
    daoru_form = nullptr;
}

void Tdaoru_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // History is reloaded only on shows the program makes, not on ones the window system sends, and
  // never while work is running.
  if (!e->spontaneous() && !m_busy)
    guarded(this, [this] { refreshHistory(); });
}

void Tdaoru_form::setBusy(bool busy) {
  m_busy = busy;
  // While busy, the close button acts as cancel; closeClick and reject read m_busy to decide
  // which.
  close_button->setText(busy ? QStringLiteral("取消(&C)") : QStringLiteral("关闭(&C)"));
  using Operators::Action;
  const bool allowed = Operators::allowed(Action::Import);
  const QString refusal = allowed ? QString() : Operators::refusal(Action::Import);
  ToolButton1->setEnabled(!busy);
  // Importing needs all three: no work running, operator permission, and a successful preview that
  // has not yet been used.
  import_button->setEnabled(!busy && allowed && m_preview.ok);
  import_button->setToolTip(refusal);
  history->setBusy(busy);
  // The conflict controls stay disabled while the list is empty, as before any preview.
  for (QWidget *w : {static_cast<QWidget *>(ours_button), static_cast<QWidget *>(theirs_button),
                     static_cast<QWidget *>(both_button), static_cast<QWidget *>(all_box)})
    w->setEnabled(!busy && conflicts_list->topLevelItemCount() > 0);
}

void Tdaoru_form::run(const QString &phase, const std::function<void(Connection &)> &work) {
  // The work gets a connection made from m_where() at the time of the call, and the callback
  // switches busy state around it. Callers read results filled by the work right after run
  // returns.
  m_progress->run(phase, ImportWork::withConnection(m_where(), work), [this](bool busy) { setBusy(busy); });
}

OldImport::Options Tdaoru_form::options() {
  // Progress goes to the bar through the ticker; 取消 stops the work.
  OldImport::Options o;
  // The pointer refers to the progress object's own flag, which closeClick and reject raise.
  o.cancel = &m_progress->cancel;
  o.progress = [progress = m_progress](qint64 done, qint64 total) { return progress->report(done, total); };
  return o;
}

void Tdaoru_form::ToolButton1Click() {
  const QString path = Dialogs::openFileName(
      this, {QStringLiteral("选择旧版数据库或备份文件"), source_edit->text().isEmpty() ? QDir::homePath() : source_edit->text(),
             QStringLiteral("旧版数据库和备份 (*.mdb *.MDB *.bck *.BCK);;旧版数据库 (*.mdb *.MDB);;备份文件 (*.bck *.BCK);;所有文件 (*)"),
             {}, false, Dialogs::FileRequest::Open});
  // An empty path leaves the current preview and choices untouched.
  if (path.isEmpty())
    return;
  previewFile(path);
}

void Tdaoru_form::previewFile(const QString &path) {
  source_edit->setText(QDir::toNativeSeparators(path));
  // The old preview and choices are cleared and shown before reading, so the pages never show the
  // previous file during the read, and a failed read leaves nothing importable.
  m_preview = OldImport::Preview{};
  m_studentChoices.clear();
  m_classChoices.clear();
  result_label->clear();
  result_label->setStyleSheet(QString());
  showPreview();
  OldImport::Preview p;
  const OldImport::Options o = options();
  // The lambda fills the local p by reference; p is moved into m_preview only after run returns.
  run(QStringLiteral("正在读取旧文件…"), [&](Connection &c) { p = OldImport::preview(c, path, o); });
  m_preview = std::move(p);
  showPreview();
  if (!m_preview.ok) {
    result_label->setText(m_preview.sentence);
    result_label->setStyleSheet(QStringLiteral("color: #b00000"));
    // A read stopped by 取消 is only reported in the label. Other failures also open an error dialog
    // with the inspection's detail.
    if (m_preview.inspection.verdict != OldFile::Verdict::Cancelled)
      Dialogs::error(this, m_preview.sentence, m_preview.inspection.detail);
  }
}

void Tdaoru_form::showPreview() {
  const OldImport::Preview &p = m_preview;
  tables_list->clear();
  mapping_list->clear();
  problems_list->clear();
  conflicts_list->clear();
  const QLocale locale;
  // The summary gives the file's size and creation date only for a recognised file. Otherwise the
  // preview's sentence is shown, and with no source at all the label keeps its earlier text.
  if (p.inspection.isSchoolFile()) {
    QString s = QStringLiteral("旧版学员管理系统的数据库（Access 2000–2003），%1，建立于 %2。")
                    .arg(locale.formattedDataSize(p.inspection.size, 1, QLocale::DataSizeTraditionalFormat),
                         p.inspection.created.isValid() ? p.inspection.created.toString(u"yyyy-MM-dd") : QStringLiteral("（未知）"));
    if (!p.archiveRecord.isEmpty())
      s = p.archiveRecord + QStringLiteral("：") + s;
    summary_label->setText(s);
  } else if (!p.source.isEmpty()) {
    summary_label->setText(p.sentence);
  }
  for (const OldImport::TableLine &l : p.tables) {
    auto *item = new QTreeWidgetItem(tables_list);
    item->setText(0, l.name);
    // Tables missing from the file show a dash instead of a row count.
    item->setText(1, l.present ? locale.toString(l.rows) : QStringLiteral("—"));
    item->setText(2, l.target.isEmpty() ? QStringLiteral("不导入") : l.target);
    item->setText(3, l.plan);
    item->setToolTip(3, l.plan);
  }
  // Mapping, problems and conflicts are filled only for a good preview. After a failure these
  // lists stay empty from the clears above.
  if (p.ok) {
    // What maps where: each old column, the type it was made with, today's
    // column, and whether the file lets it be taken.
    QHash<QString, QTreeWidgetItem *> tables;
    for (const OldFile::MappingEntry &e : OldFile::mapping()) {
      const QString table = QString::fromUtf16(e.oldTable), column = QString::fromUtf16(e.oldColumn);
      // Through the reference into the hash, the first column of each old table creates its parent
      // item, and later columns of that table hang under it.
      QTreeWidgetItem *&parent = tables[table];
      if (!parent) {
        parent = new QTreeWidgetItem(mapping_list);
        parent->setText(0, table);
        parent->setText(2, p.line(e.table).target.isEmpty() ? QStringLiteral("不导入") : p.line(e.table).target);
        parent->setExpanded(true);
      }
      auto *item = new QTreeWidgetItem(parent);
      item->setText(0, column);
      item->setText(1, OldFile::jetTypeName(e.expected));
      item->setText(2, QString::fromUtf16(e.todayTable) + u'.' + QString::fromUtf16(e.todayColumn));
      // The note is overwritten in order: the default, then the conversion the mapping names, then
      // any gap for this exact table and column. So a gap's sentence wins, and the last matching
      // gap wins when there are several.
      QString note = p.line(e.table).target.isEmpty() ? QStringLiteral("这张表不导入") : QStringLiteral("照原样导入");
      if (e.conversion == OldFile::Conversion::Money)
        note = QStringLiteral("金额精确到分");
      else if (e.conversion == OldFile::Conversion::Date)
        note = QStringLiteral("只取日期");
      else if (e.conversion == OldFile::Conversion::YesNo)
        note = QStringLiteral("-1 为“是”");
      for (const OldFile::Gap &g : p.gaps)
        if (g.table == table && g.column == column)
          note = g.sentence;
      item->setText(3, note);
      item->setToolTip(3, note);
    }
    for (const OldFile::Gap &g : p.gaps) {
      auto *item = new QTreeWidgetItem(problems_list);
      item->setText(0, gapKind(g.kind));
      item->setText(1, g.sentence);
      item->setToolTip(1, g.sentence);
    }
    for (const QString &s : p.problems) {
      auto *item = new QTreeWidgetItem(problems_list);
      item->setText(0, QStringLiteral("行"));
      item->setText(1, s);
      item->setToolTip(1, s);
    }
    // problems lists only part of problemCount; the extra line gives the rest, so 500 counted with
    // 200 listed adds a line for 300.
    if (p.problemCount > p.problems.size()) {
      auto *item = new QTreeWidgetItem(problems_list);
      item->setText(1, QStringLiteral("……还有 %1 处没有列出。").arg(p.problemCount - p.problems.size()));
    }
    for (const OldImport::Conflict &k : p.conflicts) {
      auto *item = new QTreeWidgetItem(conflicts_list);
      // Row and table are stored for choices(), which keys each row's own choice by them.
      item->setData(0, kRowRole, k.row);
      item->setData(0, kTableRole, int(k.table));
      item->setText(0, k.table == OldTable::Students ? QStringLiteral("学员") : QStringLiteral("开班计划"));
      item->setText(1, k.key);
      item->setText(2, k.ours);
      item->setText(3, k.theirs);
      QStringList diffs, lines;
      for (const OldImport::Difference &d : k.differences) {
        diffs << d.column;
        lines << QStringLiteral("%1：本系统 %2，旧文件 %3").arg(d.column, d.ours, d.theirs);
      }
      item->setText(4, diffs.join(u"、"));
      // The column shows only the names of the differing columns; the tooltip gives each one with
      // both values, one per line.
      item->setToolTip(4, lines.join(u'\n'));
      showChoice(item);
    }
  }
  // Tab titles carry counts only for a good preview. The problem count adds the gaps to all row
  // problems, listed or not.
  PageControl1->setTabText(PageControl1->indexOf(problems_sheet),
                           p.ok ? QStringLiteral("不能照原样导入的（%1）").arg(p.gaps.size() + p.problemCount)
                                : QStringLiteral("不能照原样导入的"));
  PageControl1->setTabText(PageControl1->indexOf(conflicts_sheet),
                           p.ok ? QStringLiteral("冲突（%1）").arg(p.conflicts.size()) : QStringLiteral("冲突"));
  if (p.ok) {
    QStringList what;
    for (const OldImport::TableLine &l : p.tables)
      if (!l.target.isEmpty() && l.added > 0)
        what << QStringLiteral("%1 %2 行").arg(l.target).arg(l.added);
    result_label->setText(QStringLiteral("预览完成，什么也没有写入。按“导入”将新增：%1%2。")
                              .arg(what.isEmpty() ? QStringLiteral("（无）") : what.join(u"、"),
                                   p.conflicts.isEmpty() ? QString() : QStringLiteral("；另有 %1 处冲突待您选择").arg(p.conflicts.size())));
  }
  // Re-applies the current busy state so the import button and conflict controls follow the new
  // preview and conflict count.
  setBusy(m_busy);
}

void Tdaoru_form::showChoice(QTreeWidgetItem *item) {
  const QVariant own = item->data(0, kChoiceRole);
  // A row's own choice is shown plainly. Otherwise the current default is shown and marked as
  // blanket, which is what a change of all_box relabels.
  if (own.isValid())
    item->setText(5, OldImport::choiceText(Choice(own.toInt())));
  else
    item->setText(5, QStringLiteral("%1（一律）").arg(OldImport::choiceText(Choice(all_box->currentData().toInt()))));
}

void Tdaoru_form::chooseSelected(Choice c) {
  // With no selection nothing changes; otherwise the new choice overwrites any earlier one on the
  // same rows.
  for (QTreeWidgetItem *item : conflicts_list->selectedItems()) {
    item->setData(0, kChoiceRole, int(c));
    showChoice(item);
  }
}

OldImport::Choices Tdaoru_form::choices() const {
  OldImport::Choices ch;
  ch.all = Choice(all_box->currentData().toInt());
  for (int i = 0; i < conflicts_list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem *item = conflicts_list->topLevelItem(i);
    const QVariant own = item->data(0, kChoiceRole);
    // Rows without their own choice are left out of the maps and follow ch.all.
    if (!own.isValid())
      continue;
    const qint64 row = item->data(0, kRowRole).toLongLong();
    // Students and classes go to separate maps, each keyed by the old file's row within its table.
    if (OldTable(item->data(0, kTableRole).toInt()) == OldTable::Classes)
      ch.classes.insert(row, Choice(own.toInt()));
    else
      ch.students.insert(row, Choice(own.toInt()));
  }
  return ch;
}

void Tdaoru_form::importClick() {
  if (!m_preview.ok)
    return;
  QStringList what;
  // The question names every table that has a target, with its full row count in the old file, not
  // the number of rows the preview expects to add.
  for (const OldImport::TableLine &l : m_preview.tables)
    if (!l.target.isEmpty())
      what << QStringLiteral("%1 %2 行").arg(l.name).arg(l.rows);
  if (Dialogs::warning(this,
                       QStringLiteral("要把 %1 中的数据（%2）导入到现在的数据库吗?\n导入在一个事务中完成：要么全部写入，要么什么也不写入；"
                                      "之后可以在“以往导入”中撤销这次导入。")
                           .arg(source_edit->text(), what.join(u"、")),
                       Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
    return;
  const OldImport::Choices ch = choices();
  OldImport::Result r;
  const OldImport::Options o = options();
  // Only an interrupted import is handled here: its sentence is shown, and the preview stays
  // usable for another try. Any other database error propagates out of importClick.
  try {
    run(QStringLiteral("正在导入…"), [&](Connection &c) { r = OldImport::write(c, m_preview, ch, o); });
  } catch (const EDatabaseError &e) {
    if (e.kind() != ErrorKind::Interrupted)
      throw;
    result_label->setText(e.sentence());
    result_label->setStyleSheet(QString());
    return;
  }
  // The preview is used: importing it again would need a new one.
  m_preview.ok = false;
  m_preview.kept.reset();
  result_label->setText(r.summary);
  result_label->setStyleSheet(QString());
  if (m_changed)
    guarded(this, [this] { m_changed(); });
  refreshHistory();
  // setBusy runs after ok has been cleared, so the import button stays off until a new preview
  // succeeds.
  setBusy(false);
  // The summary is also shown in a dialog, after the label and history have already been updated.
  Dialogs::plain(this, r.summary);
}

void Tdaoru_form::refreshHistory() {
  // Each refresh opens its own connection rather than using one from run().
  Connection c;
  ImportWork::open(c, m_where());
  history->refresh(c);
  // Re-applying the busy state passes it to the history page's controls as well.
  setBusy(m_busy);
}

void Tdaoru_form::undoClick() { history->undoClick(); }

// Returns false only when the archive holds no old-version file, leaving the caller to deal with
// the archive. Every other path returns true, because this window has dealt with the archive: by
// refusing for lack of permission, by the user declining, or by opening the preview.
bool Tdaoru_form::offerArchive(QWidget *asking, const QString &archive, int index) {
  if (!OldImport::archiveHoldsAccessFile(archive, index))
    return false;
  using Operators::Action;
  if (!Operators::allowed(Action::Import)) {
    Dialogs::error(asking, QStringLiteral("备份中的数据库是旧版程序的文件，不能直接恢复；") + Operators::refusal(Action::Import));
    return true;
  }
  if (Dialogs::message(asking, {Dialogs::Icon::Question, QStringLiteral("CorvaneTessaly"),
                                QStringLiteral("备份 %1 中的数据库是旧版学员管理系统的 Access 文件，不能直接恢复成现在的数据库。\n"
                                               "要把其中的数据导入到现在的数据库吗?（先显示预览，确认后才写入。）")
                                    .arg(QDir::toNativeSeparators(archive)),
                                Dialogs::Yes | Dialogs::No}) != Dialogs::Yes)
    return true;
  previewFile(archive);
  // The preview is read before the form is shown modally, so the form opens with its pages already
  // filled.
  showModal();
  return true;
}

void Tdaoru_form::reject() {
  // Closing the dialog while work runs only raises the cancel flag. The work stops, and the form
  // stays open.
  if (m_busy) {
    m_progress->cancel = true;
    return;
  }
  FormBase::reject();
}

void Tdaoru_form::closeClick() {
  if (m_busy) {
    m_progress->cancel = true; // 取消: the reading or writing stops, nothing is written
    return;
  }
  close();
}
