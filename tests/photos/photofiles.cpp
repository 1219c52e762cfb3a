#include "photofiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Made once for every test process of the build (CTest runs each test in a
// process of its own): in a folder named by the script's own hash, made
// under a temporary name and renamed into place whole, so that processes
// running side by side never see half of it.
QString photoFile(const QString &name) {
  static const QString dir = []() -> QString {
    QFile script(QStringLiteral(TESSALY_PHOTOFILES));
    if (!script.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "no photofiles.py";
      return {};
    }
    const QString done = QStringLiteral(TESSALY_PHOTOFILES_CACHE) + u'-' +
                         QString::fromLatin1(QCryptographicHash::hash(script.readAll(), QCryptographicHash::Md5).toHex().left(12));
    if (QFileInfo::exists(done + QStringLiteral("/.made")))
      return done;
    QDir().mkpath(QFileInfo(done).absolutePath());
    QTemporaryDir making(done + QStringLiteral(".making-XXXXXX"));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESSALY_PHOTOFILES), making.path()});
    const bool ok = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) {
      ADD_FAILURE() << "photofiles.py: " << p.readAll().toStdString();
      return making.path();
    }
    QFile(making.filePath(QStringLiteral(".made"))).open(QIODevice::WriteOnly);
    if (QDir().rename(making.path(), done))
      making.setAutoRemove(false); // else another process put its own there first
    return done;
  }();
  return dir + u'/' + name;
}
