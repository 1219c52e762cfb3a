/*
 * Builds the 经营概况 window: a year box and a day box above four tabbed pages, each a chart beside a
 * table of the same figures, with buttons for preview, PDF, PNG of the current chart, and export
 * of the current table. Changing the year or the day calls refresh, which computes an
 * Overview::Year into m_year and calls draw to rebuild all four charts and tables from it. The
 * tables keep each cell's raw value under Qt::UserRole, and both rows() for export and render()
 * for printing read the tables rather than m_year, so they show the last draw. render prints one
 * page per tab.
 */
#include "overviewform.h"

#include "data/datamodule.h"
#include "export.h"
#include "exportmenu.h"
#include "platform/clock.h"
#include "platform/datebox.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/guard.h"
#include "data/schoolinfo.h"
#include "printing/preview.h"
#include "reportdata.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QFontMetricsF>
#include <QDir>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QShortcut>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QValueAxis>

// Set to the first form created, and cleared only by that form's destructor, so a later window
// never takes it over.
Tjingyinggaikuang_form *jingyinggaikuang_form = nullptr;

namespace {
// The tab titles and the suggested export, PNG and sheet names all come from this order. Index 2
// is the classes page, which the constructor gives a scroll area.
const char *kPages[] = {"招生人数", "收支", "班级满员", "支出项目"};

// m is zero-based: 0 gives "1月".
QString monthName(int m) { return QStringLiteral("%1月").arg(m + 1); }

QStringList months() {
  QStringList l;
  for (int m = 0; m < 12; ++m)
    l << monthName(m);
  return l;
}

// A table of the chart's figures: the titles, then the rows, each cell a
// text, a count (int) or an amount of money (double), shown as the reports
// show them and kept as they are for the export; numbers right.
void fillTable(QTableWidget *t, const QStringList &titles, const QList<QVariantList> &rows) {
  // clear deletes the previous items and header labels, so every draw starts from an empty table.
  t->clear();
  t->setColumnCount(int(titles.size()));
  t->setHorizontalHeaderLabels(titles);
  t->setRowCount(int(rows.size()));
  for (int r = 0; r < rows.size(); ++r)
    for (int c = 0; c < rows[r].size(); ++c) {
      const QVariant &v = rows[r][c];
      // Only a double is taken as money and formatted by moneyText. An int or string is shown by
      // toString, and a null QVariant as empty text.
      const QString text = v.typeId() == QMetaType::Double ? moneyText(v.toDouble()) : v.toString();
      auto *item = new QTableWidgetItem(text);
      // The raw value is kept for rows(), so an amount is exported as a number and not as the
      // formatted text.
      item->setData(Qt::UserRole, v);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // Right alignment follows the same two types. The attendance column holds strings and is
      // aligned after fillTable.
      if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      t->setItem(r, c, item);
    }
  t->resizeColumnsToContents();
}

// Shows `text` where the pointer is, as the chart's figure under it.
void tip(const QString &text) { QToolTip::showText(QCursor::pos(), text); }

// The charts in the face that stands in for 宋体: text copied out of their
// PDF comes back as the characters it shows.
QChart *newChart(const QString &title) {
  auto *chart = new QChart;
  QFont titleFont = Fonts::songPoints(11);
  titleFont.setBold(true);
  chart->setTitleFont(titleFont);
  chart->legend()->setFont(Fonts::songPoints(9));
  chart->setTitle(title);
  // Without animation, a chart grabbed or rendered right after draw shows its final bars and not a
  // frame of their growth.
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->legend()->setAlignment(Qt::AlignBottom);
  return chart;
}
} // namespace

Tjingyinggaikuang_form::Tjingyinggaikuang_form(QWidget *parent)
    : FormBase(QStringLiteral("jingyinggaikuang_form"), QStringLiteral("经营概况"), QSize(920, 620), parent) {
  if (!jingyinggaikuang_form)
    jingyinggaikuang_form = this;
  auto *label = new QLabel(QStringLiteral("年份(&Y)"), this);
  label->setGeometry(8, 10, 60, 20);
  year_edit = new QSpinBox(this);
  year_edit->setObjectName(QStringLiteral("year_edit"));
  year_edit->setRange(1980, 2200);
  year_edit->setValue(Clock::today().year());
  year_edit->setGeometry(70, 8, 80, 24);
  year_edit->setAccessibleName(QStringLiteral("年份"));
  label->setBuddy(year_edit);
  year_edit->setKeyboardTracking(false); // a year typed is read once, not at each digit
  auto *dayLabel = new QLabel(QStringLiteral("在办日期(&D)"), this);
  dayLabel->setGeometry(164, 10, 76, 20);
  day_edit = new DateBox(this);
  day_edit->setObjectName(QStringLiteral("day_edit"));
  day_edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  day_edit->setCalendarPopup(true);
  day_edit->setKeyboardTracking(false);
  day_edit->setGeometry(242, 8, 110, 24);
  day_edit->setAccessibleName(QStringLiteral("在办日期"));
  day_edit->setToolTip(QStringLiteral("这一天在办（开始时间到结束日期之间）的班级，显示在“班级满员”页"));
  dayLabel->setBuddy(day_edit);
  // setDayRange blocks day_edit's signals, so setting the first day here does not refresh. The
  // first refresh comes from showEvent.
  setDayRange();
  // Another year is looked at on its own day (today in this year); the day
  // may then be chosen within it.
  connect(year_edit, &QSpinBox::valueChanged, this, [this] {
    guarded(this, [this] {
      setDayRange();
      refresh();
    });
  });
  connect(day_edit, &QDateEdit::dateChanged, this, [this] { guarded(this, [this] { refresh(); }); });

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(8, 40, 904, 532);
  for (int i = 0; i < 4; ++i) {
    auto *page = new QWidget;
    // Created without a parent; the page or the scroll area below takes it.
    charts[i] = new QChartView;
    charts[i]->setObjectName(QStringLiteral("chart%1").arg(i));
    charts[i]->setRenderHint(QPainter::Antialiasing);
    charts[i]->setChart(newChart(QString::fromUtf8(kPages[i])));
    tables[i] = new QTableWidget(page);
    tables[i]->setObjectName(QStringLiteral("table%1").arg(i));
    tables[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tables[i]->verticalHeader()->hide();
    tables[i]->setTabKeyNavigation(false); // read only: the arrows move in it, Tab goes on
    tables[i]->setAccessibleName(QString::fromUtf8(kPages[i]) + QStringLiteral("（数字）"));
    // The classes may be many: their chart scrolls.
    if (i == 2) {
      auto *scroll = new QScrollArea(page);
      scroll->setObjectName(QStringLiteral("chart2_scroll"));
      scroll->setWidget(charts[i]);
      // The chart keeps the size draw gives it, so a long class list grows taller than the
      // 500-pixel area and scrolls.
      scroll->setWidgetResizable(false);
      scroll->setGeometry(0, 0, 600, 500);
    } else {
      charts[i]->setParent(page);
      charts[i]->setGeometry(0, 0, 600, 500);
    }
    tables[i]->setGeometry(604, 0, 292, 500);
    PageControl1->addTab(page, QString::fromUtf8(kPages[i]));
  }

  auto button = [this](const char *name, const QString &text, int x, int w) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setGeometry(x, 582, w, 26);
    return b;
  };
  preview_button = button("preview_button", QStringLiteral("打印预览(&P)"), 8, 92);
  pdf_button = button("pdf_button", QStringLiteral("保存PDF(&F)"), 106, 92);
  png_button = button("png_button", QStringLiteral("保存PNG(&G)"), 204, 92);
  xlsx_button = button("xlsx_button", QStringLiteral("导出Excel(&E)"), 302, 92);
  csv_button = button("csv_button", QStringLiteral("导出CSV(&V)"), 400, 92);
  close_button = button("close_button", QStringLiteral("关闭(&C)"), 832, 80);
  connect(preview_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { previewClick(); }); });
  connect(pdf_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { pdfClick(); }); });
  connect(png_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { pngClick(); }); });
  connect(xlsx_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { exportClick(true); }); });
  connect(csv_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { exportClick(false); }); });
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
  // rows(i) is called only when an entry is chosen, so the table is exported as last drawn.
  for (int i = 0; i < 4; ++i)
    ExportMenu::attach(tables[i], QString::fromUtf8(kPages[i]), [this, i] { return rows(i); });
  // The pages from anywhere in the window: Ctrl+PgDn / Ctrl+PgUp, and
  // Alt+1 to Alt+4 (the tabs' own keys).
  auto page = [this](int step) {
    // Adding 4 before the modulo keeps the index from going negative: from page 0, a step of -1
    // gives (0 - 1 + 4) % 4 = 3.
    PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + 4) % 4);
  };
  for (const auto &[key, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
                                  std::pair{QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}}) {
    auto *sc = new QShortcut(key, this);
    connect(sc, &QShortcut::activated, this, [page, step = step] { page(step); });
  }
  // The "&" before the digit makes Alt+1 to Alt+4 the tabs' mnemonics, replacing the titles given
  // in the loop above.
  for (int i = 0; i < 4; ++i)
    PageControl1->setTabText(i, QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromUtf8(kPages[i])));
}

Tjingyinggaikuang_form::~Tjingyinggaikuang_form() {
  if (jingyinggaikuang_form == this)
    jingyinggaikuang_form = nullptr;
}

QChart *Tjingyinggaikuang_form::chart(int page) const { return charts[page]->chart(); }

void Tjingyinggaikuang_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // Only a show the program asks for refreshes. A spontaneous show from the window system, such as
  // un-minimising, keeps the figures as they were.
  if (!e->spontaneous())
    guarded(this, [this] { refresh(); });
}

void Tjingyinggaikuang_form::setDayRange() {
  const int year = year_edit->value();
  const QSignalBlocker quiet(day_edit);
  // The range is set before the date, so the default always fits: today in the current year, 31
  // December in any other.
  day_edit->setDateRange(QDate(year, 1, 1), QDate(year, 12, 31));
  day_edit->setDate(Overview::defaultDay(year, Clock::today()));
}

void Tjingyinggaikuang_form::refresh() {
  // If compute throws, draw is never reached and both m_year and the charts keep their previous
  // state.
  m_year = Overview::compute(DM->queryConnection, year_edit->value(), day_edit->date());
  draw();
}

QString Tjingyinggaikuang_form::pageTitle(int page) const {
  const int y = m_year.year;
  switch (page) {
  case 0: return QStringLiteral("%1年各月招生人数（与%2年对比）").arg(y).arg(y - 1);
  case 1: return QStringLiteral("%1年各月应收学费、实收、支出与结余（实收减支出）").arg(y);
  case 2:
    return QStringLiteral("在办班级满员情况（%1）").arg(m_year.day.toString(u"yyyy-MM-dd")) +
           (m_year.classes.isEmpty() ? QStringLiteral("：这一天没有在办的班级") : QString());
  default: return QStringLiteral("%1年支出项目").arg(y);
  }
}

void Tjingyinggaikuang_form::draw() {
  // Every figure is built into new charts first and swapped into the views at the end. A chart
  // owns the series and axes added to it, so deleting the old chart frees the previous figures.
  const Overview::Year &y = m_year;
  // A new chart for each page: the view takes it over and drops the old one.
  QChart *c[4];
  for (int i = 0; i < 4; ++i)
    c[i] = newChart(pageTitle(i));

  // Enrolments per month, last year beside this year, and each month's
  // 出勤率 beside them (blank for a month without marks).
  {
    const auto rate = [](const Teaching::Rate &r) {
      return r.marked() ? QStringLiteral("%1%").arg(r.rate() * 100, 0, 'f', 1) : QString();
    };
    // The year's marks are summed count by count, so the 全年 rate comes from the totals rather than
    // from an average of the monthly percentages.
    Teaching::Rate year;
    auto *lastYear = new QBarSet(QStringLiteral("%1年").arg(y.year - 1));
    auto *thisYear = new QBarSet(QStringLiteral("%1年").arg(y.year));
    QList<QVariantList> rows;
    for (int m = 0; m < 12; ++m) {
      *lastYear << y.enrolmentsBefore[size_t(m)];
      *thisYear << y.enrolments[size_t(m)];
      // value() gives a default-constructed Rate when attendance has no entry for month m.
      const Teaching::Rate r = y.attendance.value(m);
      year.present += r.present;
      year.late += r.late;
      year.leave += r.leave;
      year.absent += r.absent;
      rows << QVariantList{monthName(m), y.enrolmentsBefore[size_t(m)], y.enrolments[size_t(m)], rate(r)};
    }
    auto *series = new QBarSeries;
    series->setObjectName(QStringLiteral("enrolments"));
    series->append(lastYear);
    series->append(thisYear);
    for (QBarSet *set : {lastYear, thisYear})
      connect(set, &QBarSet::hovered, this, [set](bool on, int i) {
        if (on)
          tip(QStringLiteral("%1 %2：%3人").arg(set->label(), monthName(i)).arg(set->at(i)));
      });
    c[0]->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(months());
    c[0]->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *v = new QValueAxis;
    v->setLabelFormat(QStringLiteral("%d"));
    int most = 1; // an empty year still gets a scale
    for (int m = 0; m < 12; ++m)
      most = std::max({most, y.enrolments[size_t(m)], y.enrolmentsBefore[size_t(m)]});
    // The axis runs up to the highest count of either year, so both bar sets fit.
    v->setRange(0, most);
    c[0]->addAxis(v, Qt::AlignLeft);
    series->attachAxis(v);
    v->applyNiceNumbers();
    if (v->max() < 5)
      v->setTickCount(int(v->max()) + 1); // whole students only
    v->setTitleText(QStringLiteral("人数"));
    int before = 0, now = 0;
    for (int m = 0; m < 12; ++m) {
      before += y.enrolmentsBefore[size_t(m)];
      now += y.enrolments[size_t(m)];
    }
    rows << QVariantList{QStringLiteral("全年"), before, now, rate(year)};
    fillTable(tables[0],
              {QStringLiteral("月份"), QStringLiteral("%1年").arg(y.year - 1), QStringLiteral("%1年").arg(y.year),
               QStringLiteral("出勤率")},
              rows);
    for (int r = 0; r < tables[0]->rowCount(); ++r)
      tables[0]->item(r, 3)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter); // a figure, though kept as text
  }

  // Money per month: fees due, what was received, expenses and the balance
  // (received less expenses). Large sums are drawn in 万元, the axis saying
  // which; the figures on hover and in the table stay in 元.
  {
    const QString names[] = {QStringLiteral("应收学费"), QStringLiteral("实收"), QStringLiteral("支出"),
                             QStringLiteral("结余")};
    // Each line its own colour; fees due dashed and drawn last, the balance
    // broad and pale and drawn first: lines of the same figures (a month
    // without expenses) all stay in sight.
    const QPen pens[] = {QPen(QColor(0x1f, 0x4e, 0x9c), 2.5, Qt::DashLine), QPen(QColor(0x2e, 0x8b, 0x3e), 2),
                         QPen(QColor(0xc0, 0x39, 0x2b), 2), QPen(QColor(0xf0, 0xa0, 0x20, 170), 6)};
    QLineSeries *lines[4];
    // Both bounds start at 0, so the axis always includes zero.
    double low = 0, high = 0;
    for (int m = 0; m < 12; ++m)
      for (double v : {y.feesDue[size_t(m)], y.received[size_t(m)], y.expenses[size_t(m)], y.balance(m)}) {
        low = std::min(low, v);
        high = std::max(high, v);
      }
    // 万元 is used once the largest absolute figure reaches 100,000: 123,456 元 is then plotted as
    // 12.3456. Below that the unit stays 1 元.
    const double unit = std::max(std::abs(low), std::abs(high)) >= 100000 ? 10000 : 1;
    for (int k = 0; k < 4; ++k) {
      lines[k] = new QLineSeries;
      lines[k]->setName(names[k]);
      lines[k]->setPointsVisible(k != 3); // the broad balance needs no marks of its own
      lines[k]->setPen(pens[k]);
    }
    QList<QVariantList> rows;
    double total[4] = {0, 0, 0, 0};
    for (int m = 0; m < 12; ++m) {
      const double v[4] = {y.feesDue[size_t(m)], y.received[size_t(m)], y.expenses[size_t(m)], y.balance(m)};
      for (int k = 0; k < 4; ++k) {
        lines[k]->append(m, v[k] / unit);
        total[k] += v[k];
      }
      rows << QVariantList{monthName(m), v[0], v[1], v[2], v[3]};
    }
    rows << QVariantList{QStringLiteral("全年"), total[0], total[1], total[2], total[3]};
    auto *x = new QBarCategoryAxis;
    x->append(months());
    c[1]->addAxis(x, Qt::AlignBottom);
    auto *v = new QValueAxis;
    // high equals low only when every figure is 0. The range is then 0 to 1/unit rather than an
    // empty one.
    v->setRange(low / unit, high > low ? high / unit : (low + 1) / unit);
    v->applyNiceNumbers();
    // In 万元, a span under 100 gets one decimal (0 to 40 labelled like 12.5). Otherwise the labels
    // are whole numbers.
    v->setLabelFormat(unit > 1 && v->max() - v->min() < 100 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));
    v->setTitleText(unit > 1 ? QStringLiteral("万元") : QStringLiteral("元"));
    c[1]->addAxis(v, Qt::AlignLeft);
    for (int k : {3, 2, 1, 0}) {
      QLineSeries *s = lines[k];
      c[1]->addSeries(s);
      s->attachAxis(x);
      s->attachAxis(v);
      // The hovered y is in the axis unit, so it is multiplied back by unit to show 元. x is
      // rounded and clamped to 0..11 because the pointer can rest between months.
      connect(s, &QLineSeries::hovered, this, [s, unit](const QPointF &p, bool on) {
        if (on)
          tip(QStringLiteral("%1 %2：%3").arg(s->name(), monthName(qBound(0, qRound(p.x()), 11)), moneyText(p.y() * unit)));
      });
    }
    fillTable(tables[1], {QStringLiteral("月份"), names[0], names[1], names[2], names[3]}, rows);
  }

  // How full each running class is: students against places, a full or
  // over-full class in red as the student window shows it.
  {
    auto *places = new QBarSet(QStringLiteral("总人数"));
    auto *students = new QBarSet(QStringLiteral("已招"));
    places->setColor(QColor(0xb0, 0xb0, 0xb0));
    students->setColor(QColor(0x40, 0x70, 0xc0));
    // selectBar below is used only for colouring: the selected student bars of full classes draw
    // red.
    students->setSelectedColor(Qt::red);
    QStringList names;
    QList<QVariantList> rows;
    for (int i = 0; i < y.classes.size(); ++i) {
      const Overview::ClassFill &f = y.classes[i];
      names << f.name;
      *places << (f.places.isNull() ? 0 : f.places.toDouble());
      *students << f.enrolled;
      if (f.full())
        students->selectBar(i);
      QStringList notes;
      if (f.full())
        notes << (f.overFull() ? QStringLiteral("超员") : QStringLiteral("已满"));
      if (f.noEnd)
        notes << QStringLiteral("未填结束日期");
      rows << QVariantList{f.name, f.enrolled, f.places.isNull() ? QVariant() : QVariant(int(f.places.toLongLong())),
                           notes.join(u'，')};
    }
    auto *series = new QHorizontalBarSeries;
    series->append(places);
    series->append(students);
    for (QBarSet *set : {places, students})
      connect(set, &QBarSet::hovered, this, [set, names](bool on, int i) {
        if (on)
          tip(QStringLiteral("%1 %2：%3人").arg(names.value(i), set->label()).arg(set->at(i)));
      });
    c[2]->addSeries(series);
    auto *axis = new QBarCategoryAxis;
    axis->append(names);
    c[2]->addAxis(axis, Qt::AlignLeft);
    series->attachAxis(axis);
    auto *v = new QValueAxis;
    double most = 1;
    for (const Overview::ClassFill &f : y.classes)
      most = std::max({most, double(f.enrolled), f.places.isNull() ? 0.0 : f.places.toDouble()});
    v->setRange(0, most);
    v->applyNiceNumbers();
    if (v->max() < 5)
      v->setTickCount(int(v->max()) + 1);
    v->setLabelFormat(QStringLiteral("%d"));
    v->setTitleText(QStringLiteral("人数"));
    c[2]->addAxis(v, Qt::AlignBottom);
    series->attachAxis(v);
    // The scroll area does not resize its widget, so the height is set here: 60 pixels plus 28 per
    // class, never below 496. Thirty classes give 900 pixels.
    charts[2]->resize(580, std::max(496, 60 + 28 * int(y.classes.size())));
    // The 合计 row appears only when there are classes. Classes without places add nothing to the
    // seats.
    if (!y.classes.isEmpty()) {
      int enrolled = 0;
      qint64 seats = 0;
      for (const Overview::ClassFill &f : y.classes) {
        enrolled += f.enrolled;
        seats += f.places.isNull() ? 0 : f.places.toLongLong();
      }
      rows << QVariantList{QStringLiteral("合计"), enrolled, int(seats), QString()};
    }
    fillTable(tables[2], {QStringLiteral("班次名称"), QStringLiteral("已招"), QStringLiteral("总人数"), QString()}, rows);
  }

  // The year's expenses by item.
  {
    auto *pie = new QPieSeries;
    double total = 0;
    for (const auto &[item, amount] : y.expenseItems)
      total += amount;
    QList<QVariantList> rows;
    for (const auto &[item, amount] : y.expenseItems) {
      QPieSlice *slice = pie->append(item, std::max(0.0, amount)); // a refund item shows in the table, not as a slice
      slice->setLabelVisible(true);
      slice->setLabel(QStringLiteral("%1 %2").arg(item, moneyText(amount)));
      // The share is of the year's total: an item of 300 in a total of 1,200 shows 25.0%. A zero
      // total leaves the share blank.
      rows << QVariantList{item, amount, total != 0 ? QStringLiteral("%1%").arg(amount * 100 / total, 0, 'f', 1) : QString()};
    }
    connect(pie, &QPieSeries::hovered, this, [](QPieSlice *s, bool on) {
      s->setExploded(on);
      if (on)
        tip(s->label());
    });
    c[3]->addSeries(pie);
    if (!rows.isEmpty())
      rows << QVariantList{QStringLiteral("合计"), total, QStringLiteral("100.0%")};
    fillTable(tables[3], {QStringLiteral("支出项目"), QStringLiteral("金额"), QStringLiteral("占比")}, rows);
  }

  for (int i = 0; i < 4; ++i) {
    for (QAbstractAxis *axis : c[i]->axes())
      axis->setLabelsFont(Fonts::songPoints(9));
    // setChart releases the view's previous chart without deleting it, so it is deleted here,
    // together with its series, axes and hover connections.
    QChart *old = charts[i]->chart();
    charts[i]->setChart(c[i]);
    delete old;
  }
}

// A column's kind comes from its first cell holding a double (Money) or an int (Integer). A column
// of texts or nulls alone stays Text, so the attendance percentages go out as text.
std::unique_ptr<Export::RowSource> Tjingyinggaikuang_form::rows(int page) const {
  // The table's cells as they are kept: counts as numbers, money with the
  // "￥" format, texts as texts.
  QTableWidget *t = tables[page];
  QList<Export::Column> columns;
  for (int c = 0; c < t->columnCount(); ++c) {
    Export::Kind kind = Export::Kind::Text;
    for (int r = 0; r < t->rowCount() && kind == Export::Kind::Text; ++r) {
      const QVariant v = t->item(r, c) ? t->item(r, c)->data(Qt::UserRole) : QVariant();
      if (v.typeId() == QMetaType::Double)
        kind = Export::Kind::Money;
      else if (v.typeId() == QMetaType::Int)
        kind = Export::Kind::Integer;
    }
    columns << Export::Column{t->horizontalHeaderItem(c) ? t->horizontalHeaderItem(c)->text() : QString(), kind, 0};
  }
  int at = 0;
  return std::make_unique<Export::ValueSource>(
      columns,
      [t, at](QVector<QVariant> &v) mutable {
        if (at >= t->rowCount())
          return false;
        for (int c = 0; c < t->columnCount(); ++c)
          v << (t->item(at, c) ? t->item(at, c)->data(Qt::UserRole) : QVariant());
        ++at;
        return true;
      },
      t->rowCount());
}

// Writes four pages in tab order. Every font size comes from the area's height, so the same layout
// suits any device resolution.
void Tjingyinggaikuang_form::render(QPainter &p, QPagedPaintDevice &device) const {
  // Without a data module, no school name is drawn.
  const QString school = DM ? SchoolInfo::read(DM->queryConnection).name : QString();
  const QRectF page(0, 0, device.width(), device.height());
  // Four per cent of the width on every side: about 70 pixels on A4 landscape at 150 dpi, which is
  // 1754 pixels wide.
  const double margin = page.width() * 0.04;
  const QRectF area = page.adjusted(margin, margin, -margin, -margin);
  for (int i = 0; i < 4; ++i) {
    if (i > 0)
      device.newPage();
    QFont title = Fonts::songPixels(int(area.height() / 24));
    title.setBold(true);
    p.setFont(title);
    const QRectF head(area.left(), area.top(), area.width(), area.height() / 14);
    p.drawText(head, Qt::AlignLeft | Qt::AlignVCenter, pageTitle(i));
    // The school's name at the head of every page, as on the other printouts.
    if (!school.isEmpty()) {
      p.setFont(Fonts::songPixels(int(area.height() / 40)));
      p.drawText(head, Qt::AlignRight | Qt::AlignVCenter, school);
    }
    // The chart on the left, the whole height of the page below its title,
    // drawn at the page's proportions (not the window's) and without its own
    // title, which the page's head already gives; its figures on the right.
    const QRectF chartArea(area.left(), head.bottom(), area.width() * 0.62, area.bottom() - head.bottom());
    {
      QChart *c = charts[i]->chart();
      const QSizeF shown = c->size();
      const QString chartTitle = c->title();
      // The chart laid out again at once at the printed size (a chart on a
      // page not shown would otherwise keep the window's), then put back.
      const auto layOut = [c](const QSizeF &size) {
        c->resize(size);
        if (c->layout())
          c->layout()->activate();
      };
      c->setTitle(QString());
      // The chart is laid out 640 units wide and as tall as chartArea's proportions give, then
      // scaled into chartArea. A chartArea of 1000 by 800 lays it out at 640 by 512.
      layOut(QSizeF(640, 640 * chartArea.height() / chartArea.width()));
      c->scene()->render(&p, chartArea, c->sceneBoundingRect(), Qt::KeepAspectRatio);
      c->setTitle(chartTitle);
      // Restores the window's size and title, so the on-screen chart is unchanged after printing.
      layOut(shown);
    }
    const QTableWidget *t = tables[i];
    QList<QStringList> lines;
    QStringList titles;
    for (int c = 0; c < t->columnCount(); ++c)
      titles << (t->horizontalHeaderItem(c) ? t->horizontalHeaderItem(c)->text() : QString());
    lines << titles;
    for (int r = 0; r < t->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < t->columnCount(); ++c)
        cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
      lines << cells;
    }
    // Each column as wide as its widest cell; the type made smaller until
    // the table fits beside the chart.
    const double left = chartArea.right() + margin / 3, width = area.right() - left;
    QFont body = Fonts::songPixels(int(area.height() / 44));
    QList<double> widths;
    for (;;) {
      const QFontMetricsF fm(body, &device);
      widths.clear();
      double sum = 0;
      for (int c = 0; c < t->columnCount(); ++c) {
        double w = 0;
        for (const QStringList &l : lines)
          w = std::max(w, fm.horizontalAdvance(l.value(c)) * 1.1 + body.pixelSize());
        widths << w;
        sum += w;
      }
      if (sum <= width || body.pixelSize() <= 6)
        break;
      // The size shrinks by how much the table is too wide: 20 pixels with a sum of 500 against
      // 400 available becomes 16. The loop then measures again, since widths do not scale exactly,
      // and stops at 6 pixels even if the table still does not fit.
      body.setPixelSize(std::max(6, int(body.pixelSize() * width / sum)));
    }
    const double rowHeight = body.pixelSize() * 1.6;
    // The first row starts one row height below the head, leaving a gap under the title.
    double yPos = head.bottom() + rowHeight;
    // Rows that would pass the bottom of the area are left out; the table is not carried onto
    // another page.
    for (int r = 0; r < lines.size() && yPos + rowHeight <= area.bottom(); ++r) {
      QFont f = body;
      f.setBold(r == 0);
      p.setFont(f);
      double x = left;
      for (int c = 0; c < lines[r].size(); ++c) {
        const QRectF cell(x, yPos, widths.value(c), rowHeight);
        // The first column, the names, is left-aligned and the figures right-aligned, with 2
        // pixels of inset on each side.
        p.drawText(cell.adjusted(2, 0, -2, 0), (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, lines[r][c]);
        x += widths.value(c);
      }
      yPos += rowHeight;
    }
  }
}

// The preview paints through the same render as the PDF, and its second callback saves a PDF by
// asking for a file.
void Tjingyinggaikuang_form::previewClick() {
  Preview::show(
      this, QStringLiteral("经营概况"),
      [this](QPrinter *printer) {
        QPainter p(printer);
        render(p, *printer);
      },
      [this](QWidget *) { pdfClick(); }, QPageLayout::Landscape);
}

void Tjingyinggaikuang_form::pdfClick() {
  const QString path = Dialogs::saveFileName(
      this, {QStringLiteral("保存为PDF"), QDir::home().filePath(QStringLiteral("经营概况%1.pdf").arg(m_year.year)),
             QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"), true});
  if (path.isEmpty())
    return;
  QPdfWriter pdf(path);
  // Zero page margins leave render's own 4% margin as the only one. At 150 dpi, render's sizes
  // come from a page about 1754 by 1240 pixels.
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
  pdf.setResolution(150);
  pdf.setTitle(QStringLiteral("经营概况 %1").arg(m_year.year));
  pdf.setCreator(QStringLiteral("CorvaneTessaly"));
  QPainter p;
  // begin fails when the file cannot be opened for writing, and that is reported as the user error
  // below.
  if (!p.begin(&pdf))
    throw EUserError(QStringLiteral("无法写入 %1。").arg(QDir::toNativeSeparators(path)));
  render(p, pdf);
  p.end();
}

void Tjingyinggaikuang_form::pngClick() {
  const int page = PageControl1->currentIndex();
  const QString path = Dialogs::saveFileName(
      this, {QStringLiteral("保存为图片"),
             QDir::home().filePath(QStringLiteral("%1%2.png").arg(QString::fromUtf8(kPages[page])).arg(m_year.year)),
             QStringLiteral("PNG 图片 (*.png)"), QStringLiteral("png"), true});
  if (path.isEmpty())
    return;
  // grab renders the current chart view at its own widget size, the size draw gave the classes
  // chart.
  if (!charts[page]->grab().save(path, "PNG"))
    throw EUserError(QStringLiteral("无法写入 %1。").arg(QDir::toNativeSeparators(path)));
}

void Tjingyinggaikuang_form::exportClick(bool xlsx) {
  const int page = PageControl1->currentIndex();
  // Here CSV is always UTF-8; GBK is offered through the table's context menu. The suggested name
  // is the page and the year, such as "收支2024".
  ExportMenu::run(this, QStringLiteral("%1%2").arg(QString::fromUtf8(kPages[page])).arg(m_year.year),
                  xlsx ? ExportMenu::Format::Xlsx : ExportMenu::Format::CsvUtf8, [this, page] { return rows(page); });
}
