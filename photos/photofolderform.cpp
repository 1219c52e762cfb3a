/*
 * A window that previews and then stores a folder of student photos. previewFolder empties the
 * plan, runs Photos::planFolder under a LongWork progress display, and keeps the resulting
 * FolderPlan in m_plan. showPlan rebuilds the whole table and summary from m_plan and m_stored,
 * then calls setRole. storeClick asks for confirmation, hands the same plan to Photos::storePlan
 * and marks it stored. The 存入 button stays disabled until a preview has produced something to
 * store.
 */
#include "photofolderform.h"

#include "photopanel.h"

#include "data/connection.h"
#include "data/operators.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/guard.h"
#include "platform/longwork.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

// Points at the first form constructed; the destructor clears it only when that form is the one
// going away.
Tzhaopiandaoru_form *zhaopiandaoru_form = nullptr;

namespace {
const QSize kThumb(36, 52);
// The order matches the header labels; Columns is the column count, used to size the table and to
// bound fitRows' loop.
enum Column { Picture, File, Students, Classes, Result, Reason, Columns };
} // namespace

Tzhaopiandaoru_form::Tzhaopiandaoru_form(std::function<Connection &()> connection, QWidget *parent)
    : FormBase(QStringLiteral("zhaopiandaoru_form"), QStringLiteral("导入学员照片"), QSize(820, 560), parent),
      m_connection(std::move(connection)) {
  // A second form leaves the pointer on the first one.
  if (!zhaopiandaoru_form)
    zhaopiandaoru_form = this;
  setFont(Fonts::sans(9));
  setResizable(QSize(640, 420));
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(10, 10, 10, 10);
  lay->setSpacing(6);

  auto *top = new QHBoxLayout;
  auto *folderCaption = new QLabel(QStringLiteral("文件夹(&F)"), this);
  folder_edit = new QLineEdit(this);
  folder_edit->setObjectName(QStringLiteral("folder_edit"));
  folder_edit->setPlaceholderText(QStringLiteral("放照片的文件夹"));
  folder_edit->setAccessibleName(QStringLiteral("文件夹"));
  folderCaption->setBuddy(folder_edit);
  browse_button = new QPushButton(QStringLiteral("浏览(&B)…"), this);
  browse_button->setObjectName(QStringLiteral("browse_button"));
  browse_button->setAutoDefault(false);
  preview_button = new QPushButton(QStringLiteral("预览(&V)"), this);
  preview_button->setObjectName(QStringLiteral("preview_button"));
  preview_button->setAutoDefault(false);
  top->addWidget(folderCaption);
  top->addWidget(folder_edit, 1);
  top->addWidget(browse_button);
  top->addWidget(preview_button);
  lay->addLayout(top);

  hint_label = new QLabel(QStringLiteral("照片的文件名写学员的编号或身份证号，如 20260301001.jpg、110101199001011234.png；"
                                         "后面可以加姓名以便核对（20260301001 张三.jpg）。只收 JPEG 和 PNG，每个文件最大 20 MB；"
                                         "照片缩小到 390 × 567 像素（护照照片 33 × 48 毫米）存入。先预览，按“存入”才存。"),
                          this);
  hint_label->setObjectName(QStringLiteral("hint_label"));
  hint_label->setWordWrap(true);
  lay->addWidget(hint_label);

  preview_grid = new QTableWidget(0, Columns, this);
  preview_grid->setObjectName(QStringLiteral("preview_grid"));
  preview_grid->setHorizontalHeaderLabels(
      {QStringLiteral("照片"), QStringLiteral("文件"), QStringLiteral("学员"), QStringLiteral("班次"), QStringLiteral("结果"), QStringLiteral("说明")});
  preview_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preview_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  preview_grid->setIconSize(kThumb);
  preview_grid->verticalHeader()->hide();
  // Rows are never shorter than a thumbnail plus 4 pixels; fitRows starts from the same floor.
  preview_grid->verticalHeader()->setMinimumSectionSize(kThumb.height() + 4);
  preview_grid->verticalHeader()->setDefaultSectionSize(kThumb.height() + 4);
  preview_grid->horizontalHeader()->setStretchLastSection(true);
  preview_grid->setWordWrap(true);
  preview_grid->setColumnWidth(Picture, kThumb.width() + 10);
  preview_grid->setColumnWidth(File, 170);
  preview_grid->setColumnWidth(Students, 150);
  preview_grid->setColumnWidth(Classes, 90);
  preview_grid->setColumnWidth(Result, 110);
  preview_grid->setAccessibleName(QStringLiteral("哪个文件给哪位学员"));
  // A wider or narrower 说明 takes fewer or more lines.
  connect(preview_grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { fitRows(); });
  lay->addWidget(preview_grid, 1);

  auto *bottom = new QHBoxLayout;
  summary_label = new QLabel(this);
  summary_label->setObjectName(QStringLiteral("summary_label"));
  summary_label->setWordWrap(true);
  problems_check = new QCheckBox(QStringLiteral("只列出不存入的文件(&O)"), this);
  problems_check->setObjectName(QStringLiteral("problems_check"));
  store_button = new QPushButton(QStringLiteral("存入(&S)"), this);
  store_button->setObjectName(QStringLiteral("store_button"));
  store_button->setAutoDefault(false);
  close_button = new QPushButton(QStringLiteral("关闭"), this);
  close_button->setObjectName(QStringLiteral("close_button"));
  close_button->setAutoDefault(false);
  bottom->addWidget(summary_label, 1);
  bottom->addWidget(problems_check);
  bottom->addWidget(store_button);
  bottom->addWidget(close_button);
  lay->addLayout(bottom);

  onClick(browse_button, this, [this] { browseClick(); });
  onClick(preview_button, this, [this] { previewClick(); });
  onClick(store_button, this, [this] { storeClick(); });
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  connect(folder_edit, &QLineEdit::returnPressed, this, [this] { guarded(this, [this] { previewClick(); }); });
  // Toggling only redraws the plan already made; the folder is not looked at again.
  connect(problems_check, &QCheckBox::toggled, this, [this] { showPlan(); });
  setTabCycle({folder_edit, browse_button, preview_button, preview_grid, problems_check, store_button, close_button});
  // With the empty plan, this shows the prompt to choose a folder and leaves 存入 disabled.
  showPlan();
}

Tzhaopiandaoru_form::~Tzhaopiandaoru_form() {
  if (zhaopiandaoru_form == this)
    zhaopiandaoru_form = nullptr;
}

void Tzhaopiandaoru_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // Permission is read again each time the program shows the window, not when the system merely
  // re-exposes it.
  if (!e->spontaneous())
    setRole();
}

void Tzhaopiandaoru_form::setRole() {
  const bool may = Operators::allowed(Operators::Action::EditStudents);
  // A cancelled plan must not be stored, and a plan already stored cannot be stored twice; at
  // least one file must go to someone.
  store_button->setEnabled(may && !m_stored && !m_plan.cancelled && m_plan.storedFiles() > 0);
  store_button->setToolTip(may ? QString() : Operators::refusal(Operators::Action::EditStudents));
}

void Tzhaopiandaoru_form::browseClick() {
  // Browsing starts in the typed folder, or in PhotoPanel's start folder when the field is empty.
  const QString start = folder_edit->text().isEmpty() ? PhotoPanel::startFolder() : folder_edit->text();
  const QString folder = Dialogs::folderName(this, {QStringLiteral("照片在哪个文件夹？"), start});
  if (folder.isEmpty())
    return;
  // Shown with native separators; previewClick converts them back before planning.
  folder_edit->setText(QDir::toNativeSeparators(folder));
  previewFolder(folder);
}

void Tzhaopiandaoru_form::previewClick() {
  // An empty field means there is no folder to preview yet, so the folder dialog opens instead.
  if (folder_edit->text().trimmed().isEmpty()) {
    browseClick();
    return;
  }
  previewFolder(QDir::fromNativeSeparators(folder_edit->text().trimmed()));
}

void Tzhaopiandaoru_form::previewFolder(const QString &folder) {
  // The old plan is cleared and shown empty first. It cannot be stored while the new one is made,
  // and stays empty if planFolder throws EUserError.
  m_plan = {};
  m_stored = false;
  showPlan();
  LongWork work(QStringLiteral("正在查看文件夹里的照片…"), 500);
  m_plan = Photos::planFolder(m_connection(), folder, [&work](int done, int total) {
    // For example, 3 files of 12 gives 25 percent; a total of 0 gives 0. poll's result is returned
    // as the continue flag, so false marks the plan cancelled.
    work.setPercent(total > 0 ? done * 100 / total : 0);
    return work.poll();
  });
  showPlan();
}

void Tzhaopiandaoru_form::showPlan() {
  preview_grid->setRowCount(0);
  // Setting the count to 0 first drops every old item before the table is resized to the new
  // entries.
  preview_grid->setRowCount(int(m_plan.entries.size()));
  const bool onlyProblems = problems_check->isChecked();
  for (int row = 0; row < m_plan.entries.size(); ++row) {
    const Photos::FolderEntry &e = m_plan.entries[row];
    auto *picture = new QTableWidgetItem;
    if (e.photo.valid()) {
      const QImage img = Photos::image(e.photo.jpeg);
      if (!img.isNull())
        picture->setIcon(QPixmap::fromImage(img.scaled(kThumb, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    preview_grid->setItem(row, Picture, picture);
    preview_grid->setItem(row, File, new QTableWidgetItem(e.file));
    // Each enrolment gives one student line. A class is listed once even when several enrolments
    // share it.
    QStringList students, classes;
    for (const Photos::Student &s : e.students) {
      students << QStringLiteral("%1（%2）").arg(s.name, s.number);
      if (!classes.contains(s.className))
        classes << s.className;
    }
    preview_grid->setItem(row, Students, new QTableWidgetItem(students.join(u'\n')));
    preview_grid->setItem(row, Classes, new QTableWidgetItem(classes.join(u'\n')));
    // After storing, rows that went to someone read 已存入 instead of their verdict.
    auto *result = new QTableWidgetItem(m_stored && e.stored() ? QStringLiteral("已存入") : Photos::verdictText(e.verdict));
    // Green for stored rows, grey for skipped files, red for every other verdict.
    result->setForeground(e.stored() ? QColor(0, 110, 0) : e.verdict == Photos::Verdict::Skipped ? QColor(Qt::gray) : QColor(176, 0, 0));
    preview_grid->setItem(row, Result, result);
    QString reason = e.reason;
    // A stored row shows the kept photo's pixels and size, e.g. "390 × 567，34.5 KB". Any reason
    // from the plan follows after "；".
    if (e.stored() && e.photo.valid())
      reason = QStringLiteral("%1 × %2，%3%4")
                   .arg(e.photo.size.width())
                   .arg(e.photo.size.height())
                   .arg(Photos::sizeText(e.photo.jpeg.size()))
                   .arg(e.reason.isEmpty() ? QString() : u'；' + e.reason);
    auto *why = new QTableWidgetItem(reason);
    why->setToolTip(reason);
    preview_grid->setItem(row, Reason, why);
    // Rows are hidden rather than removed, so a row number stays the index of its entry in
    // m_plan.entries.
    preview_grid->setRowHidden(row, onlyProblems && e.stored());
  }
  fitRows();
  // After storing, the count is shown. An empty folder in an uncancelled plan means nothing has
  // been previewed yet. Otherwise, cancelled plans included, the plan's own summary is shown.
  if (m_stored)
    summary_label->setText(QStringLiteral("已存入 %1 名学员的照片。").arg(m_plan.storedStudents()));
  else if (m_plan.folder.isEmpty() && !m_plan.cancelled)
    summary_label->setText(QStringLiteral("选一个文件夹，先看哪张照片给谁。"));
  else
    summary_label->setText(m_plan.summary());
  // Done last, so the store button follows the plan and m_stored just shown.
  setRole();
}

void Tzhaopiandaoru_form::fitRows() {
  // Each row as high as its longest text wraps in its column (a thumbnail's
  // height at least): a refusal's reason is read whole.
  const QFontMetrics fm(preview_grid->font());
  for (int row = 0; row < preview_grid->rowCount(); ++row) {
    int height = kThumb.height() + 4;
    // The picture column holds no text and is skipped.
    for (int column = File; column < Columns; ++column)
      if (const QTableWidgetItem *item = preview_grid->item(row, column)) {
        // 10 pixels are kept for the cell's padding, with at least 20 left. The text is wrapped in
        // a rectangle tall enough never to clip it.
        const int width = std::max(20, preview_grid->columnWidth(column) - 10);
        height = std::max(height, fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, item->text()).height() + 10);
      }
    preview_grid->setRowHeight(row, height);
  }
}

void Tzhaopiandaoru_form::storeClick() {
  // The method is public, so the disabled button alone does not prevent a second store of the same
  // plan.
  if (m_stored || m_plan.storedFiles() == 0)
    return;
  const int students = m_plan.storedStudents();
  if (Dialogs::warning(this,
                       QStringLiteral("把 %1 张照片存入 %2 名学员的资料？%3")
                           .arg(m_plan.storedFiles())
                           .arg(students)
                           .arg(m_plan.count(Photos::Verdict::Replace)
                                    ? QStringLiteral("其中 %1 张将替换学员原有的照片。").arg(m_plan.count(Photos::Verdict::Replace))
                                    : QString()),
                       Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
    return;
  // If storePlan throws EUserError, nothing is stored and m_stored stays false, so the plan can be
  // stored again.
  const int n = Photos::storePlan(m_connection(), m_plan);
  m_stored = true;
  showPlan();
  // Optional: unset means nobody else needs to know.
  if (afterStore)
    afterStore();
  Dialogs::information(this, QStringLiteral("CorvaneTessaly"), QStringLiteral("已存入 %1 名学员的照片。").arg(n));
}
