#pragma once
// The restore window: an archive chosen, read through and verified (title,
// files, whether each is whole), then the database restored from it, or any
// of its files restored into a folder.
#include "platform/formbase.h"

#include <functional>

#include "restore.h"

class ArchiveReader;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class ElidedPathEdit;

class Trestore_form : public FormBase {
  Q_OBJECT
public:
  // `databasePath`: the program's database file. `release` and `reopen`
  // let go of it and open it again (the data module does both).
  Trestore_form(const QString &databasePath, std::function<void()> release, std::function<void()> reopen,
                QWidget *parent = nullptr);
  ~Trestore_form() override;

  QLabel *Label1, *Label2, *title_label, *result_label;
  ElidedPathEdit *archive_edit;
  QToolButton *ToolButton1;
  QTreeWidget *files_list;
  QPushButton *verify_button, *database_button, *folder_button, *close_button;
  // On a server only: a database file's data into the (empty) server
  // database, and the server's data into a new database file.
  QPushButton *copyin_button, *copyout_button;
  void setServerCopies(std::function<qint64(const QString &file)> copyIn, std::function<qint64(const QString &file)> copyOut);
  void copyInClick();
  void copyOutClick();
  QProgressBar *ProgressBar1;

  // The archive chosen last, and what its reading found.
  QString archive_filename;

  // Restores the database from record `index` and returns where the old
  // data were kept (the file's own way by default; a server's set at start).
  std::function<QString(const QString &archive, int index, const Restore::Options &options)> restoreDatabase;
  // Run after the database was restored and opened again (the audit record).
  std::function<void(const QString &archive)> afterRestore;
  // Before a restore: offered record `index` of `archive`; true when it was
  // the old program's database, which is imported rather than restored (the
  // offer has been made), so the restore does not go on.
  std::function<bool(const QString &archive, int index)> offerImport;

  void ToolButton1Click();  // choose an archive, then verify it
  void verifyClick();       // read every volume and chunk, list the files
  void databaseClick();     // restore the database from the archive
  void folderClick();       // restore the selected file into a folder
  void closeClick();

protected:
  void reject() override; // Escape or the close box: 取消 while reading, else close

private:
  // Reading options: the progress bar, 取消, and the volume prompts.
  struct Reading;
  void showReport(const ArchiveReader &r);
  QString askForVolume(int volume, const QString &expected);
  void setBusy(bool busy);

  QString m_databasePath;
  std::function<void()> m_release, m_reopen;
  bool m_busy = false, m_cancel = false;
  std::function<qint64(const QString &)> m_copyIn, m_copyOut;
  int m_databaseRecord = -1;
};

extern Trestore_form *restore_form;
