/*
 * AppSettings opens, in INI format, the file fileName() names: unless setFileName chose another,
 * CorvaneTessaly.conf in the generic config folder. The first fileName() call also copies over the
 * file from that folder's "Unknown Organization" subfolder when the new file does not exist yet.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString g_file;

QString defaultFile() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("CorvaneTessaly.conf"));
}

// Earlier versions wrote to Qt's own default place: taken over once.
void takeOverEarlierFile(const QString &file) {
  // An existing file always wins, so the earlier one is copied at most once and never over newer
  // settings.
  if (QFileInfo::exists(file))
    return;
  const QString earlier = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                              .filePath(QStringLiteral("Unknown Organization/CorvaneTessaly.conf"));
  if (QFileInfo::exists(earlier)) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::copy(earlier, file);
  }
}
} // namespace

QString AppSettings::fileName() {
  // An empty name means the default, so setFileName with an empty path returns to it on the next
  // call.
  if (g_file.isEmpty()) {
    g_file = defaultFile();
    takeOverEarlierFile(g_file);
  }
  return g_file;
}

void AppSettings::setFileName(const QString &path) { g_file = path; }

// fileName() is read at each construction, so a setFileName call affects only settings opened
// after it.
AppSettings::AppSettings() : QSettings(fileName(), QSettings::IniFormat) {}
