#pragma once
// tessaly-import as the shell runs it, for the tests.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

struct ToolRun {
  int status = -1;
  QByteArray out, err;
  QString text() const { return QString::fromUtf8(out + err); }
};

// Runs build/tessaly-import with `args` (at most five minutes), in `env`
// (the test's own when empty).
ToolRun runImportTool(const QStringList &args, const QProcessEnvironment &env = {});
