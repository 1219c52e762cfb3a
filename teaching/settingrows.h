#pragma once
// The school's settings of the teaching side (the completion defaults, the
// certificates' prefix and paper), each a row of 系统参数 by its name.
#include <QString>

class Connection;

namespace Teaching {
// The stored text; empty when never set.
QString setting(Connection &c, const QString &name);
// Stores it, adding the row the first time.
void putSetting(Connection &c, const QString &name, const QString &value);
} // namespace Teaching
