#pragma once
// 从表格导入学员…: a spreadsheet (.xlsx, .xls, .ods, .csv) chosen, one of its
// sheets read, its columns mapped to the student fields, every row previewed
// as it would be stored with what is wrong or doubtful about it, and the good
// rows (or those ticked) imported as new students in one import; a report of
// what was imported and skipped, and the imports so far with 撤销这次导入.
//
// Reading, the preview and the writing run on a thread of their own (the
// last two with a connection of their own), so the window goes on answering;
// 取消 leaves nothing written.
#include "importers/sheet/mapping.h"
#include "importers/sheet/preview.h"
#include "importers/sheet/sheetwrite.h"
#include "platform/formbase.h"

#include <atomic>
#include <functional>

#include "data/schema.h"

class Connection;
class ElidedPathEdit;
class ImportHistory;
class ImportProgress;
class QComboBox;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QToolButton;
class QTreeWidget;

class Tbiaogedaoru_form : public FormBase {
  Q_OBJECT
public:
  // `where`: the database, asked anew for each piece of work (on a server,
  // as the operator at the desk now reaches it). `changed`: run after an
  // import or undo wrote (the windows read again). `currentClass`: the class
  // offered first (the one current in 学员信息).
  Tbiaogedaoru_form(std::function<Location()> where, std::function<void()> changed, std::function<QString()> currentClass,
                    QWidget *parent = nullptr);
  ~Tbiaogedaoru_form() override;

  QLabel *Label1, *sheet_label, *title_label, *title_after, *class_label, *summary_label, *field_label, *result_label,
      *phase_label;
  ElidedPathEdit *source_edit;
  QToolButton *ToolButton1;
  QComboBox *sheet_box, *class_box, *field_box;
  QSpinBox *title_spin; // the sheet's row of the titles, as the sheet numbers it
  QTabWidget *PageControl1;
  QWidget *mapping_sheet, *preview_sheet, *problems_sheet, *report_sheet, *history_sheet;
  QTreeWidget *mapping_list, *problems_list;
  QTableView *preview_view, *report_view;
  ImportHistory *history;
  QTreeWidget *history_list;
  QPushButton *undo_button;
  QPushButton *all_button, *ticked_button, *close_button;
  QProgressBar *ProgressBar1;

  // Chooses a file, then reads and previews it; openFile reads `path`.
  void ToolButton1Click();
  void openFile(const QString &path);
  // Another sheet of the file, another title row, another field for the
  // current column, another class: the preview is made again.
  void sheetChanged();
  void titleRowChanged();
  void fieldChanged();
  void classChanged();
  // 导入全部可导入的行 / 导入勾选的行.
  void importClick(bool tickedOnly);
  void closeClick();
  void refreshHistory();

  const SheetImport::Book &book() const { return m_book; }
  const SheetImport::Mapping &mapping() const { return m_mapping; }
  const SheetImport::Preview &preview() const { return m_preview; }
  // The rows of the preview ticked now.
  QVector<bool> ticked() const;
  // The last import's outcome, row by row.
  const SheetImport::Written &written() const { return m_written; }
  bool busy() const { return m_busy; }

protected:
  void reject() override; // Escape or the close box: 取消 while busy, else close
  void showEvent(QShowEvent *e) override;

private:
  class PreviewModel;
  class ReportModel;
  // Runs `work` on a thread of its own (with a connection of its own for
  // the second), the bar moving and 取消 ready; an error it raises is raised here.
  void busyWhile(const QString &phase, const std::function<void()> &work);
  void run(const QString &phase, const std::function<void(Connection &)> &work);
  void setBusy(bool busy);
  void read(const QString &path, const SheetImport::ReadOptions &o);
  bool askEncoding();
  void showBook();
  void showMapping();
  void showField();
  void makePreview();
  void showPreview();
  void refreshClasses(Connection &c);

  std::function<Location()> m_where;
  std::function<void()> m_changed;
  std::function<QString()> m_currentClass;
  SheetImport::Book m_book;
  SheetImport::Mapping m_mapping;
  SheetImport::Preview m_preview;
  SheetImport::Written m_written;
  PreviewModel *m_model = nullptr;
  ReportModel *m_report = nullptr;
  bool m_imported = false; // this preview was imported: a new reading is needed for another
  bool m_busy = false;
  ImportProgress *m_progress = nullptr;
};

extern Tbiaogedaoru_form *biaogedaoru_form;
