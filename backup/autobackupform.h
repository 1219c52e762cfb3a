#pragma once
// The automatic backups as the program runs them, and the window that sets
// them (系统设置 → 自动备份).
//
// AutoBackupRunner takes a backup when one is due: at the first start of a
// day, every few hours while the program runs (a minute's timer asks the
// program's clock), and at exit. Each runs on a thread of its own, so the
// windows go on answering (a save waits at most as long as the backup
// window's snapshot makes it wait); a failure is said once, in Chinese, and
// never counted. At exit, when the last verified backup is older than a day
// and a folder is set, it offers to take one now.
#include "autobackup.h"
#include "platform/formbase.h"

#include <QObject>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QThread;
class QTimer;

class AutoBackupRunner : public QObject {
  Q_OBJECT
public:
  // `snapshot(target)` writes the database's consistent copy (the file's, or
  // a server's data as a database file); `databasePath` names it in the
  // archive; `parent` owns the boxes it shows.
  AutoBackupRunner(const QString &databasePath, std::function<void(const QString &)> snapshot, QWidget *parent);
  ~AutoBackupRunner() override;

  // As the program starts: a backup at the first start of a day, and the
  // timer for the hours.
  void started();
  // As the program ends (after the exit question): a backup at exit, or the
  // offer of one; returns when it is done. A missing drive is said at once.
  void exiting();
  // Takes one now on its thread; false when one is already running.
  bool takeNow();
  bool running() const { return m_thread != nullptr; }
  // Waits for a running backup to end (the exit, the tests).
  void wait();
  // What the minute's timer asks: takes one when the hours have passed.
  void check();
  // "上次备份：2026-12-13 09:30", that there is none yet, or that automatic
  // backups are not set up: for the status bar.
  static QString statusText();

signals:
  void finished(const AutoBackup::Outcome &outcome);
  void statusChanged(const QString &text);

private:
  void done(const AutoBackup::Outcome &o, const QDateTime &when);
  QString m_databasePath;
  std::function<void(const QString &)> m_snapshot;
  QWidget *m_parent;
  QTimer *m_timer;
  QThread *m_thread = nullptr;
  QDateTime m_lastTaken; // since the program started, or the last backup
};

class Tautobackup_form : public FormBase {
  Q_OBJECT
public:
  explicit Tautobackup_form(AutoBackupRunner *runner, QWidget *parent = nullptr);

  QLineEdit *folder_edit;
  QPushButton *folder_button;
  QCheckBox *exit_check, *start_check;
  QSpinBox *hours_edit, *keep_edit;
  QComboBox *level_combo;
  QPushButton *now_button, *ok_button, *cancel_button;

  void folderClick();
  void okClick();
  void nowClick();
  AutoBackup::Settings settings() const;

protected:
  void showEvent(QShowEvent *e) override;

private:
  AutoBackupRunner *m_runner;
};

extern AutoBackupRunner *autobackup_runner;
