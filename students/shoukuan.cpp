#include "shoukuan.h"

#include "finder.h"
#include "paymentpage.h"
#include "platform/guard.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTableWidget>

Tshoukuan_form *shoukuan_form = nullptr;

Tshoukuan_form::Tshoukuan_form(QWidget *parent)
    : FormBase(QStringLiteral("shoukuan_form"), QStringLiteral("收款"), QSize(880, 560), parent) {
  if (!shoukuan_form)
    shoukuan_form = this;
  // Sized for a history of a dozen payments beside the list of students
  // found, and free to grow (or shrink to a small screen).
  setResizable(QSize(700, 440));

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setChildrenCollapsible(false);
  auto *left = new QWidget(Splitter1);
  auto *findCaption = new QLabel(QStringLiteral("查找学员(&F)"), left);
  finder = new StudentFinder(left);
  findCaption->setBuddy(finder->find_edit);
  auto *leftLay = new QVBoxLayout(left);
  leftLay->setContentsMargins(4, 4, 0, 0);
  leftLay->addWidget(findCaption);
  leftLay->addWidget(finder, 1);
  // The list shows who was found; the columns that tell students apart first.
  for (int c : {2, 5, 6})
    finder->matches_grid->hideColumn(c);
  page = new PaymentPage(Splitter1);
  Splitter1->addWidget(left);
  Splitter1->addWidget(page);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({290, 590});

  close_button = pushButton(this, "close_button", QStringLiteral("关闭(&C)"), {});
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(close_button);
  auto *lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->addWidget(Splitter1, 1);
  lay->addLayout(bottom);

  // The student found is the one whose money is taken.
  connect(finder, &StudentFinder::chosen, this, [this](const StudentFind::Match &m) {
    guarded(this, [&] {
      page->setStudent(m.number);
      page->amount_edit->setFocus();
      page->amount_edit->selectAll();
    });
  });
  setTabCycle({finder->find_edit, finder->matches_grid, page->payments_grid, page->item_box, page->amount_edit,
               page->method_box, page->person_edit, page->note_edit, page->pay_button, page->refund_button,
               page->void_button, page->print_button, close_button});
}

Tshoukuan_form::~Tshoukuan_form() {
  if (shoukuan_form == this)
    shoukuan_form = nullptr;
}

void Tshoukuan_form::showFor(const QString &number, const QString &why) {
  page->setStudent(number, why);
  finder->clear();
  if (!page->amount_edit->isEnabled()) {
    finder->find_edit->setFocus();
  } else {
    page->amount_edit->setFocus();
    page->amount_edit->selectAll(); // what is typed replaces the amount offered
  }
  showModal();
}

void Tshoukuan_form::showEvent(QShowEvent *e) {
  FormBase::showEvent(e);
  // What other desks paid meanwhile, and the operator's rights, as of now.
  if (!e->spontaneous())
    guarded(this, [this] { page->refresh(); });
}
