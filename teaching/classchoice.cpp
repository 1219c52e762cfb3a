/*
 * Fills and sets the class box of a teaching window: a refill keeps the current choice when it is
 * still listed, and a window starts on the class it is given or on the one current in 开班计划.
 */
#include "classchoice.h"

#include "data/datamodule.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace Teaching {

QString currentClassPlan() {
  if (!DM)
    return {};
  TableDataSet &plan = *DM->kaibanjihua_table;
  return plan.active() && !plan.isEmpty() ? plan.asString(QStringLiteral("班次名称")) : QString();
}

void setClasses(QComboBox *box, const QStringList &names, const QStringList &first) {
  const QString was = box->currentText();
  const QSignalBlocker quiet(box);
  box->clear();
  box->addItems(first);
  box->addItems(names);
  // findText gives -1 when the earlier choice is gone, and std::max turns that into the first
  // item.
  box->setCurrentIndex(std::max(0, box->findText(was)));
}

void chooseClass(QComboBox *box, const QString &name) { box->setCurrentIndex(std::max(0, box->findText(name))); }

void startOn(QComboBox *box, const std::function<void()> &refresh, const QString &name) {
  refresh();
  const QString chosen = name.isEmpty() ? currentClassPlan() : name;
  if (!chosen.isEmpty())
    chooseClass(box, chosen);
}

} // namespace Teaching
