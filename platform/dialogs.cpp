/*
 * Puts message boxes, file dialogs, text prompts and modal runs behind functions that each look at
 * a process-wide hook first. With the message answerer set, message records the request in g_asked
 * and returns the answerer's button without showing anything; the file, text and modal hooks
 * likewise replace their dialogs. Without a hook, QMessageBox, QFileDialog or QInputDialog runs
 * modally and its result is mapped back to the Button flags or a path. The set functions install
 * the hooks; setAnswerer also empties the record.
 */
#include "dialogs.h"

#include "guard.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>

namespace {
Dialogs::Answerer g_answerer;
std::vector<Dialogs::Request> g_asked;
std::function<QString(const Dialogs::FileRequest &)> g_fileAnswerer;
std::function<int(QDialog *)> g_modalRunner;
std::function<std::optional<QString>(const Dialogs::TextRequest &)> g_textAnswerer;

QMessageBox::Icon toQt(Dialogs::Icon icon) {
  switch (icon) {
  case Dialogs::Icon::Information: return QMessageBox::Information;
  case Dialogs::Icon::Warning: return QMessageBox::Warning;
  case Dialogs::Icon::Critical: return QMessageBox::Critical;
  case Dialogs::Icon::Question: return QMessageBox::Question;
  case Dialogs::Icon::None: break;
  }
  return QMessageBox::NoIcon;
}
} // namespace

namespace Dialogs {

Button message(QWidget *parent, const Request &request) {
  if (g_answerer) {
    g_asked.push_back(request);
    return g_answerer(request);
  }
  QMessageBox box(toQt(request.icon), request.title, request.text, QMessageBox::NoButton, parent);
  if (!request.detail.isEmpty())
    box.setDetailedText(request.detail);
  // Translates our flags to Qt buttons and back; its order is the order buttons are added.
  const std::pair<int, QMessageBox::StandardButton> map[] = {
      {Yes, QMessageBox::Yes}, {No, QMessageBox::No}, {Ok, QMessageBox::Ok}, {Cancel, QMessageBox::Cancel}};
  for (const auto &[ours, qt] : map)
    if (request.buttons & ours)
      box.addButton(qt);
  // A caption is applied only to a button that was requested and so exists in the box.
  for (const auto &[ours, caption] : request.captions)
    for (const auto &[b, qt] : map)
      if (b == ours && box.button(qt))
        box.button(qt)->setText(caption);
  const int r = box.exec();
  // exec returns the pressed standard button's value, found in the map.
  for (const auto &[ours, qt] : map)
    if (r == qt)
      return Button(ours);
  // Closed by Escape or the frame: the box's escape button, else Cancel.
  if (request.buttons & Cancel)
    return Cancel;
  if (request.buttons & No)
    return No;
  return Button(request.buttons & Ok ? Ok : NoButton);
}

Button warning(QWidget *parent, const QString &text, int buttons) {
  return message(parent, {Icon::Warning, QStringLiteral("Warning"), text, buttons});
}

void information(QWidget *parent, const QString &title, const QString &text) {
  message(parent, {Icon::Information, title, text, Ok});
}

void plain(QWidget *parent, const QString &text) {
  message(parent, {Icon::None, QStringLiteral("CorvaneTessaly"), text, Ok});
}

bool confirmDelete(QWidget *parent) {
  return warning(parent, QStringLiteral("Delete record?"), Ok | Cancel) == Ok;
}

QString errorText(const QString &text) {
  // Examples: "已保存." and "a," stay as they are; "完成" becomes "完成."; "文件 3" becomes "文件 3." since
  // '3' sorts above '.'; an empty text becomes ".".
  if (!text.isEmpty() && text.back() <= QChar(u'.'))
    return text;
  // A sentence that already ends in a Chinese full stop, exclamation or
  // question mark is ended: no "." after it.
  if (!text.isEmpty() && QStringView(u"。！？").contains(text.back()))
    return text;
  return text + QLatin1Char('.');
}

void error(QWidget *parent, const QString &text, const QString &detail) {
  message(parent, {Icon::Critical, QStringLiteral("CorvaneTessaly"), errorText(text), Ok, detail});
}

namespace {
// The folder to start in, or a file to propose; the file chosen, or none.
QString runFileDialog(QFileDialog &dlg, const QString &start) {
  // A start that is a folder opens there; any other non-empty start is proposed as the file name.
  if (QFileInfo(start).isDir())
    dlg.setDirectory(start);
  else if (!start.isEmpty())
    dlg.selectFile(start);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return {};
  return dlg.selectedFiles().first();
}
} // namespace

QString saveFileName(QWidget *parent, const FileRequest &r) {
  if (g_fileAnswerer)
    return g_fileAnswerer(r);
  QFileDialog dlg(parent, r.title, r.directory, r.filter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix(r.defaultSuffix);
  // Overwrite confirmation is turned off only when the request asks for none.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, !r.confirmOverwrite);
  return runFileDialog(dlg, r.directory);
}

QString openFileName(QWidget *parent, FileRequest r) {
  // Kind is set here so a file answerer can tell an open request from a save, whose kind stays as
  // the caller gave it.
  r.kind = FileRequest::Open;
  if (g_fileAnswerer)
    return g_fileAnswerer(r);
  QFileDialog dlg(parent, r.title, r.directory, r.filter);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  return runFileDialog(dlg, r.directory);
}

QString folderName(QWidget *parent, FileRequest r) {
  r.kind = FileRequest::Folder;
  if (g_fileAnswerer)
    return g_fileAnswerer(r);
  QFileDialog dlg(parent, r.title, r.directory);
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
    return {};
  return dlg.selectedFiles().first();
}

int execModal(QDialog *dialog) {
  // The scope object lives across both the hook and exec, ending when either returns.
  const Guard::ModalScope commandsOfItsOwn;
  if (g_modalRunner)
    return g_modalRunner(dialog);
  return dialog->exec();
}

void setFileAnswerer(std::function<QString(const FileRequest &)> answerer) { g_fileAnswerer = std::move(answerer); }

void setTextAnswerer(std::function<std::optional<QString>(const TextRequest &)> answerer) {
  g_textAnswerer = std::move(answerer);
}

std::optional<QString> askText(QWidget *parent, const TextRequest &request) {
  if (g_textAnswerer)
    return g_textAnswerer(request);
  // With only a message answerer, a text question is recorded as a Question with Ok|Cancel and
  // answered as cancelled.
  if (g_answerer) {
    g_asked.push_back({Icon::Question, request.title, request.label, Ok | Cancel});
    return std::nullopt;
  }
  bool ok = false;
  const QString text = QInputDialog::getText(parent, request.title, request.label, QLineEdit::Normal, request.text, &ok);
  if (!ok)
    return std::nullopt;
  return text;
}
void setModalRunner(std::function<int(QDialog *)> runner) { g_modalRunner = std::move(runner); }

namespace {
int g_beeps = 0;
}

void beep() {
  // Beeps are counted whether or not the sound plays, so a test can read them.
  ++g_beeps;
  if (!g_answerer)
    QApplication::beep();
}
int beeps() { return g_beeps; }

void setAnswerer(Answerer answerer) {
  g_answerer = std::move(answerer);
  // Installing an answerer starts a fresh record, so asked() holds only requests since then.
  g_asked.clear();
}
bool hasAnswerer() { return bool(g_answerer); }
const std::vector<Request> &asked() { return g_asked; }
void clearAsked() { g_asked.clear(); }

} // namespace Dialogs
