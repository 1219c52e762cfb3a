// tessaly-archive: the backup archives from the shell, for administrators
// and scripts.
//   tessaly-archive verify ARCHIVE        read every volume and chunk
//   tessaly-archive list ARCHIVE          the files: date, size, name
//   tessaly-archive extract ARCHIVE DIR   every file into DIR
// Exit status 0 only when the archive is whole; 1 when it is not (the
// message says where and why); 2 for a wrong call.
#include "archivereader.h"
#include "restore.h"
#include "platform/usererror.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {
void out(const QString &s) { std::fputs(qPrintable(s + u'\n'), stdout); }
void err(const QString &s) { std::fputs(qPrintable(s + u'\n'), stderr); }

int usage() {
  err(QStringLiteral("用法：tessaly-archive verify 备份文件\n"
                     "      tessaly-archive list 备份文件\n"
                     "      tessaly-archive extract 备份文件 文件夹"));
  return 2;
}

void listFiles(const ArchiveReader &r, bool status) {
  for (const ArchiveReader::Entry &e : r.entries()) {
    QString line = QStringLiteral("%1  %2  %3")
                       .arg(e.date().isValid() ? e.date().toString(u"yyyy-MM-dd hh:mm:ss") : QStringLiteral("-"), 19)
                       .arg(e.size, 12)
                       .arg(e.name);
    if (status)
      line += QStringLiteral("  [%1]").arg(e.whole ? QStringLiteral("完整") : e.problem);
    out(line);
  }
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() < 2)
    return usage();
  const QString command = args[0], archive = args[1];
  if (command == u"verify" || command == u"list") {
    if (args.size() != 2)
      return usage();
    ArchiveReader r(archive);
    const bool whole = Restore::verify(r);
    if (command == u"verify")
      out(QStringLiteral("备注：%1").arg(r.title()));
    listFiles(r, command == u"verify");
    if (!whole) {
      err(r.problem() ? r.problem()->message : QStringLiteral("备份不完整。"));
      return 1;
    }
    if (command == u"verify")
      out(QStringLiteral("备份完整：%1个文件，所有数据块都已校验。").arg(r.entries().size()));
    return 0;
  }
  if (command == u"extract") {
    if (args.size() != 3)
      return usage();
    if (!QDir().mkpath(args[2])) {
      err(QStringLiteral("无法建立文件夹 %1。").arg(args[2]));
      return 2;
    }
    try {
      for (const QString &f : Restore::extractAll(archive, args[2]))
        out(f);
    } catch (const EUserError &e) {
      err(e.text());
      return 1;
    }
    return 0;
  }
  return usage();
}
