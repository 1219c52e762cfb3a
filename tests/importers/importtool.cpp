/*
 * Runs the import tool and waits up to five minutes, killing it if still running; the exit code,
 * or -1 after a crash or kill, comes back with both outputs.
 */
#include "importtool.h"

#include <QProcess>

ToolRun runImportTool(const QStringList &args, const QProcessEnvironment &env) {
  QProcess p;
  if (!env.isEmpty())
    p.setProcessEnvironment(env);
  p.start(QStringLiteral(TESSALY_IMPORT_TOOL), args);
  ToolRun r;
  if (!p.waitForFinished(5 * 60 * 1000)) {
    p.kill();
    p.waitForFinished();
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}
