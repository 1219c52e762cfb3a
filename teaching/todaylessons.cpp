/*
 * Shows today's lessons in a read-only six-column grid under a caption giving the day and the
 * count. refresh reads the lessons for the clock's day into m_lessons and rebuilds every row from
 * that list, so row i is lesson i. chooseCurrent relies on this to map the current row to a lesson
 * and emit chosen. Enter (through the event filter) and a double click both go through
 * chooseCurrent. Each show rereads the lessons, and followDay rereads only once the date has
 * changed.
 */
#include "todaylessons.h"

#include "data/datamodule.h"
#include "platform/clock.h"
#include "reports/reportforms.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

TodayLessons::TodayLessons(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TodayLessons"));
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(4);
  caption_label = new QLabel(this);
  caption_label->setObjectName(QStringLiteral("TodayCaption"));
  lessons_grid = ReportForm::grid(this, "lessons_grid");
  lessons_grid->setColumnCount(6);
  lessons_grid->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("班次"), QStringLiteral("科目"),
                                           QStringLiteral("教师"), QStringLiteral("教室"), QStringLiteral("状态")});
  lessons_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  lessons_grid->horizontalHeader()->setStretchLastSection(true);
  // Rows set close: the page has room for a school's day under the pictures.
  lessons_grid->verticalHeader()->setDefaultSectionSize(lessons_grid->fontMetrics().height() + 6);
  lessons_grid->setToolTip(QStringLiteral("回车或双击打开这节课的点名"));
  // The filter catches Enter before the grid handles it, so the key chooses a lesson.
  lessons_grid->installEventFilter(this);
  caption_label->setBuddy(lessons_grid);
  connect(lessons_grid, &QTableWidget::cellDoubleClicked, this, [this] { chooseCurrent(); });
  lay->addWidget(caption_label);
  lay->addWidget(lessons_grid, 1);
}

void TodayLessons::refresh() {
  m_day = Clock::today();
  const QString title = QStringLiteral("今日课表（%1）").arg(m_day.toString(u"yyyy-MM-dd"));
  m_lessons.clear();
  // Without a data module the list stays empty and the caption says there are no lessons today.
  if (DM) {
    try {
      m_lessons = Teaching::lessonsOn(DM->ADOConnection1, m_day);
    } catch (const EUserError &e) {
      // Said on the page itself: a box would stand in the front desk's way
      // each time the page shows.
      caption_label->setText(title + QStringLiteral("：读不出，") + e.text());
      // Rows are cleared so no stale lesson stays choosable; m_lessons is already empty at this
      // point.
      lessons_grid->setRowCount(0);
      return;
    }
  }
  caption_label->setText(m_lessons.isEmpty() ? title + QStringLiteral("：今天没有课")
                                             : title + QStringLiteral("：%1节课，回车点名").arg(m_lessons.size()));
  // The lesson number stored in column 0 of the current row (0 when no row is current) lets the
  // same lesson be made current again after the rows are rebuilt.
  const qint64 was = lessons_grid->currentRow() >= 0 ? lessons_grid->item(lessons_grid->currentRow(), 0)->data(Qt::UserRole).toLongLong() : 0;
  lessons_grid->setRowCount(int(m_lessons.size()));
  for (int i = 0; i < m_lessons.size(); ++i) {
    const Teaching::Lesson &l = m_lessons[i];
    const QStringList cells{l.start.toString(u"HH:mm") + u'–' + l.end.toString(u"HH:mm"), l.className, l.subject,
                            l.teacher, l.room, l.cancelled ? QStringLiteral("停课：") + l.reason : QString()};
    for (int c = 0; c < cells.size(); ++c) {
      auto *item = new QTableWidgetItem(cells[c]);
      // Items can be selected but not edited.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (l.cancelled)
        item->setForeground(QColor(150, 150, 150));
      if (c == 0)
        item->setData(Qt::UserRole, l.number);
      lessons_grid->setItem(i, c, item);
    }
    if (l.number == was)
      lessons_grid->setCurrentCell(i, 0);
  }
  // Each column a little wider than its text; the state (a reason) takes the rest.
  lessons_grid->resizeColumnsToContents();
  // The last column is skipped because it stretches to fill the remaining width.
  for (int c = 0; c + 1 < lessons_grid->columnCount(); ++c)
    lessons_grid->setColumnWidth(c, lessons_grid->columnWidth(c) + 16);
  // If the earlier lesson was not found, the first row becomes current so Enter works at once.
  if (lessons_grid->currentRow() < 0 && !m_lessons.isEmpty())
    lessons_grid->setCurrentCell(0, 0);
}

void TodayLessons::followDay() {
  if (m_day != Clock::today())
    refresh();
}

void TodayLessons::chooseCurrent() {
  const int i = lessons_grid->currentRow();
  // The bound check covers an empty grid and a current row with no matching lesson.
  if (i >= 0 && i < m_lessons.size())
    emit chosen(m_lessons[i].number);
}

bool TodayLessons::eventFilter(QObject *watched, QEvent *event) {
  if (watched == lessons_grid && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Both the main Return key and the keypad Enter choose; returning true keeps the key from the
    // grid.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      chooseCurrent();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TodayLessons::showEvent(QShowEvent *e) {
  QWidget::showEvent(e);
  refresh();
}
