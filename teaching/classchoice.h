#pragma once
// The class chosen in a teaching window: the list of class plans in its
// box, kept on the one chosen as the list is read again, and the class plan
// current in 开班计划, which a window opened from the menu starts on.
#include <QStringList>
#include <functional>

class QComboBox;

namespace Teaching {
// The 班次名称 current in 开班计划; empty when there is none.
QString currentClassPlan();
// `first` (a "（全部班次）") then `names` in the box, the one chosen before
// kept when it is still there (else the first); no signal while it is filled.
void setClasses(QComboBox *box, const QStringList &names, const QStringList &first = {});
// Chooses `name` in the box when it is there; the box's first otherwise.
void chooseClass(QComboBox *box, const QString &name);
// A window about to show a class: `refresh` reads it again, then `name`
// (the class plan current in 开班计划 when empty, and none when there is
// none) is chosen in its box.
void startOn(QComboBox *box, const std::function<void()> &refresh, const QString &name = {});
} // namespace Teaching
