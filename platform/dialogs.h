#pragma once
// Every modal message box of the program goes through here, so that a test
// can answer it without a screen.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace Dialogs {

enum class Icon { None, Information, Warning, Critical, Question };

enum Button {
  NoButton = 0,
  Ok = 0x1,
  Cancel = 0x2,
  Yes = 0x4,
  No = 0x8,
};

struct Request {
  Icon icon = Icon::None;
  QString title;
  QString text;
  int buttons = Ok;
  QString detail = {}; // shown behind the box's details button
  // Captions in place of the standard ones ("使用 UTF-8" on the Yes button).
  std::vector<std::pair<Button, QString>> captions = {};
};

// Shows a modal box and returns the button pressed (Cancel when the box is
// closed without choosing, or the only button if there is one).
Button message(QWidget *parent, const Request &request);

// Convenience forms of the boxes the program uses.
Button warning(QWidget *parent, const QString &text, int buttons);
void information(QWidget *parent, const QString &title, const QString &text);
// A plain message: title "CorvaneTessaly", no icon, one OK button (what the
// backup and restore windows say when they are done).
void plain(QWidget *parent, const QString &text);
// The confirmation before a row is deleted: "Delete record?", a warning with
// OK and Cancel; true for OK.
bool confirmDelete(QWidget *parent);

// The application's error box: title "CorvaneTessaly", error icon, one OK
// button; a full stop is added unless the text already ends in a character
// that sorts at or below "." or in a Chinese 。！？.
void error(QWidget *parent, const QString &text, const QString &detail = {});
QString errorText(const QString &text);

// The file dialogs: return the chosen path, empty on Cancel.
struct FileRequest {
  QString title;
  QString directory; // where it starts (a folder or a file name in it)
  QString filter = {}; // "Backup archives (*.bck)"
  QString defaultSuffix = {};
  bool confirmOverwrite = true;
  enum Kind { Save, Open, Folder } kind = Save;
};
QString saveFileName(QWidget *parent, const FileRequest &request);
// An existing file to open, or (kind Folder) an existing folder.
QString openFileName(QWidget *parent, FileRequest request);
QString folderName(QWidget *parent, FileRequest request);

// A line of text asked for (the reason of a void): nullopt when cancelled.
struct TextRequest {
  QString title;
  QString label;
  QString text = {}; // what the line starts with
};
std::optional<QString> askText(QWidget *parent, const TextRequest &request);

// Shows a window modally and returns its result (QDialog::exec).
int execModal(QDialog *dialog);

// The system's message beep (counted, and silent, while a test answers).
void beep();
int beeps();

// --- the seam for tests -------------------------------------------------
// While an answerer is installed no box is shown: every request is recorded
// and the answerer's result is returned instead.
using Answerer = std::function<Button(const Request &)>;
void setAnswerer(Answerer answerer);
bool hasAnswerer();
// Every request seen while an answerer was installed, oldest first.
const std::vector<Request> &asked();
void clearAsked();
// Save-file dialogs and modal windows: while set, the function runs instead.
void setFileAnswerer(std::function<QString(const FileRequest &)> answerer);
void setModalRunner(std::function<int(QDialog *)> runner);
// Text questions: while set, the function answers them. While only a message
// answerer is installed they are recorded as a request and cancelled.
void setTextAnswerer(std::function<std::optional<QString>(const TextRequest &)> answerer);

} // namespace Dialogs
