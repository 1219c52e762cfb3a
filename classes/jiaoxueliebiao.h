#pragma once
// The teaching side's plain lists (教师, 教室, 停课日): an editable grid over
// one table, kept like the school list. Only a 管理员 changes them; anyone
// else reads them, the grid saying why it takes no typing.
#include "platform/formbase.h"

#include "controls/dbgrid.h"

class DataSource;

class Tjiaoxueliebiao_form : public FormBase {
  Q_OBJECT
public:
  Tjiaoxueliebiao_form(const QString &name, const QString &caption, DataSource *source, const QList<GridColumn> &columns,
                       QWidget *parent = nullptr);

  DBGrid *DBGrid1;
  QLabel *hint_label;

  // Follows the operator's rights: read-only, with the refusal, unless they
  // may arrange lessons.
  void setRole();
};
