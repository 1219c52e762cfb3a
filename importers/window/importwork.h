#pragma once
// What the import windows share: long work on a thread of its own while the
// window goes on answering, with a connection of its own to the database;
// and the list of the imports so far with 撤销这次导入.
#include "data/schema.h"
#include "importers/core/batch.h"

#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>

class Connection;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace ImportWork {

// Opens and checks the database at `where`.
void open(Connection &c, const Location &where);
// Runs `work` on a thread of its own and returns when it is done, events
// handled meanwhile (the window answers: 取消 is pressed, the bar moves). An
// error it raises is raised here.
void onThread(const std::function<void()> &work);
// `work` given a connection of its own to `where` when the function made
// here runs (on any thread); what it writes is recorded as the desk's own
// changes are, under the operator logged in when it was made.
std::function<void()> withConnection(const Location &where, const std::function<void(Connection &)> &work);
// onThread(withConnection(where, work)).
void onThread(const Location &where, const std::function<void(Connection &)> &work);
// A list of rows in an import window: `headers` its columns, `accessible`
// what it is called to a screen reader.
QTreeWidget *list(QWidget *parent, const char *name, const QString &accessible, const QStringList &headers);
// A new page `title` of `tabs`.
QWidget *page(QTabWidget *tabs, const char *name, const QString &title);
// The sentence an import window ends its work with (what was read,
// imported or undone, or why not), at `at`, wrapped and selectable.
QLabel *resultLabel(QWidget *window, const QRect &at);

} // namespace ImportWork

// The bar and the phase an import window shows while its long work runs on
// a thread of its own; `cancel` is its 取消, `done` and `total` what the
// work reports (the bar follows them ten times a second).
class ImportProgress : public QObject {
public:
  ImportProgress(QWidget *window, const QRect &bar, const QRect &phase);
  QProgressBar *bar;
  QLabel *phase;
  std::atomic<bool> cancel{false};
  std::atomic<qint64> done{0}, total{0};
  // For the work: keeps what it reports; false once 取消 was pressed.
  bool report(qint64 doneNow, qint64 totalNow);
  // Runs `work` through ImportWork::onThread, the bar and `phaseText` shown
  // and `setBusy` told before and after; the work's error is raised here.
  void run(const QString &phaseText, const std::function<void()> &work, const std::function<void(bool)> &setBusy);

private:
  void tick();
  QTimer *m_ticker;
};

// The imports so far (newest first), all or those of one kind, and
// 撤销这次导入 for the one chosen: asked first, refused with the reason.
class ImportHistory : public QWidget {
  Q_OBJECT
public:
  // `run(phase, work)` runs the undo as the window runs its long work
  // (busy, progress); `cancel` is its 取消, which stops the undo with
  // nothing changed.
  using Run = std::function<void(const QString &phase, const std::function<void(Connection &)> &work)>;
  ImportHistory(std::optional<Import::Kind> kind, Run run, const std::atomic<bool> *cancel, QWidget *parent);

  QTreeWidget *history_list;
  QPushButton *undo_button;

  // Reads the imports again from `c`.
  void refresh(Connection &c);
  // Enables 撤销这次导入 as the operator, the window and the choice allow.
  void setBusy(bool busy);
  // Asks, then takes the chosen import back; the sentence said at the end
  // (empty when nothing was done).
  QString undoClick();

signals:
  void undone(const QString &sentence);

private:
  std::optional<Import::Kind> m_kind;
  Run m_run;
  const std::atomic<bool> *m_cancel;
  bool m_busy = false;
};
