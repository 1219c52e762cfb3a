#pragma once
// 导入学员照片: many photos at once from a folder whose files are named by
// the students' 编号 or 身份证号. The folder is looked at first and the
// window lists which file goes to whom and which do not, and why; nothing
// is stored until 存入 is pressed, and then all in one transaction.
#include "folder.h"

#include "platform/formbase.h"

#include <functional>

class Connection;
class QCheckBox;
class QLineEdit;
class QTableWidget;

class Tzhaopiandaoru_form : public FormBase {
  Q_OBJECT
public:
  Tzhaopiandaoru_form(std::function<Connection &()> connection, QWidget *parent = nullptr);
  ~Tzhaopiandaoru_form() override;

  QLineEdit *folder_edit;
  QPushButton *browse_button, *preview_button, *store_button, *close_button;
  QCheckBox *problems_check; // only the files that are not stored
  QTableWidget *preview_grid;
  QLabel *hint_label, *summary_label;

  // Looks at `folder` and shows the plan (nothing stored).
  void previewFolder(const QString &folder);
  const Photos::FolderPlan &plan() const { return m_plan; }
  // Run after photos were stored (the student window reads its photo again).
  std::function<void()> afterStore;

  // The handlers.
  void browseClick();
  void previewClick();
  void storeClick();

protected:
  void showEvent(QShowEvent *e) override;

private:
  void showPlan();
  void fitRows();
  void setRole();
  std::function<Connection &()> m_connection;
  Photos::FolderPlan m_plan;
  bool m_stored = false;
};

extern Tzhaopiandaoru_form *zhaopiandaoru_form;
