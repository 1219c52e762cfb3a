#pragma once
// 导入旧版数据库 (系统设置): the old Windows version's database, or an old
// backup archive holding it, chosen and previewed (its tables and rows, what
// maps where, what cannot be taken and why, the conflicts with rows already
// here, chosen per row or for all), imported with a progress bar and 取消,
// and the imports so far, each with 撤销这次导入.
//
// Reading and writing run on a thread of their own with a connection of
// their own, so the window goes on answering; 取消 leaves nothing written.
#include "importers/core/oldimport.h"
#include "platform/formbase.h"

#include <QPointer>
#include <atomic>
#include <functional>

#include "data/schema.h"

class ElidedPathEdit;
class ImportHistory;
class ImportProgress;
class QComboBox;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class Tdaoru_form : public FormBase {
  Q_OBJECT
public:
  // `where`: the database to import into, asked anew for each reading and
  // writing (on a server, as the operator at the desk now reaches it).
  // `changed`: run after an import or undo wrote (the windows read again).
  Tdaoru_form(std::function<Location()> where, std::function<void()> changed, QWidget *parent = nullptr);
  ~Tdaoru_form() override;

  QLabel *Label1, *summary_label, *result_label, *phase_label, *all_label;
  ElidedPathEdit *source_edit;
  QToolButton *ToolButton1;
  QTabWidget *PageControl1;
  QWidget *tables_sheet, *mapping_sheet, *problems_sheet, *conflicts_sheet, *history_sheet;
  QTreeWidget *tables_list, *mapping_list, *problems_list, *conflicts_list, *history_list;
  QPushButton *ours_button, *theirs_button, *both_button; // the selected conflicts
  QComboBox *all_box; // every conflict without a choice of its own
  QPushButton *undo_button;
  ImportHistory *history;
  QPushButton *import_button, *close_button;
  QProgressBar *ProgressBar1;

  // Chooses a file, then previews it; previews `path` straight away.
  void ToolButton1Click();
  void previewFile(const QString &path);
  void importClick();
  void undoClick();
  void closeClick();
  // The selected conflicts get `c`.
  void chooseSelected(OldImport::Choice c);
  // Reads the imports so far again.
  void refreshHistory();

  const OldImport::Preview &preview() const { return m_preview; }
  OldImport::Choices choices() const;
  bool busy() const { return m_busy; }

  // 数据恢复's offer: when record `index` of `archive` is the old program's
  // database (an Access file), asks whether to import it instead and, on
  // yes, opens this window on the archive. Returns false when the record is
  // no Access file (the restore goes on as usual).
  bool offerArchive(QWidget *asking, const QString &archive, int index);

protected:
  void reject() override; // Escape or the close box: 取消 while busy, else close
  void showEvent(QShowEvent *e) override;

private:
  // Runs `work` on a thread of its own with a connection of its own to the
  // database; the window goes on answering meanwhile. An error it raises is
  // raised here.
  void run(const QString &phase, const std::function<void(Connection &)> &work);
  void setBusy(bool busy);
  OldImport::Options options();
  void showPreview();
  void showChoice(QTreeWidgetItem *item);

  std::function<Location()> m_where;
  std::function<void()> m_changed;
  OldImport::Preview m_preview;
  QHash<qint64, OldImport::Choice> m_studentChoices, m_classChoices;
  bool m_busy = false;
  ImportProgress *m_progress = nullptr;
};

extern Tdaoru_form *daoru_form;
