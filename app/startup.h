#pragma once
// Program start: the database file, the windows in their order, the main
// window shown maximized.
#include <QString>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "data/schema.h"

class QApplication;
class TForm1;
class TDM;

// What the program sets before any window: its name and icon, the Chinese
// locale with Qt's own texts in Chinese, and the school's sans-serif font as
// every widget's default, so that no text falls back on a font the system
// picks for it.
void prepareApplication(QApplication &app);

struct Program {
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TDM> dm;
  ~Program();
};

// Creates the delivered database at `path` on the first start (and says so),
// then the main window and the data module. On a refused file the reason is
// shown and nullptr returned: the main window is never shown.
std::unique_ptr<Program> startProgram(const QString &path, bool show = true);
// The same on the file or a server (an empty server database gets the
// delivered tables, and that is said too).
std::unique_ptr<Program> startProgram(const Location &where, bool show = true);

// tessaly --reset-password LOGIN [FILE]: the computer owner's way back in when
// the last administrator's password is forgotten. Needs write access to the
// database file (the default one unless FILE is given); reads the new password
// twice from `in` (the terminal, not echoed); makes LOGIN an enabled
// 管理员 with it and records that in 操作日志. Returns the exit status.
int resetPasswordCommand(const QStringList &args, FILE *in, FILE *out);
