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
class QPushButton;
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

} // namespace ImportWork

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
