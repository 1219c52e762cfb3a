// tessaly-archive: the backup archives from the shell, for administrators
// and scripts.
//   tessaly-archive verify ARCHIVE        read every volume and chunk
//   tessaly-archive list ARCHIVE          the files: date, size, name
//   tessaly-archive extract [--force] ARCHIVE DIR
//                                         every file into DIR (--force: replace files there)
// and the data between the single file and a PostgreSQL server (the service
// "tessaly" of the user's libpq service file, or a connection string given):
//   tessaly-archive to-server FILE [CONNINFO]   a database file into an empty server database
//   tessaly-archive to-file FILE [CONNINFO]     the server's data into a new database file
// Exit status 0 only when the archive is whole (or the copy is done); 1 when
// it is not (the message says where and why); 2 for a wrong call.
#include "archivereader.h"
#include "restore.h"
#include "data/connection.h"
#include "data/schema.h"
#include "data/transfer.h"
#include "platform/usererror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
void out(const QString &s) { std::fputs(qPrintable(s + u'\n'), stdout); }
void err(const QString &s) { std::fputs(qPrintable(s + u'\n'), stderr); }

// A name from an archive, as the terminal may show it: control characters
// (ESC, BEL, CR, DEL, …) written as \xNN and a backslash doubled, never sent raw.
QString shown(const QString &name) {
  QString s;
  s.reserve(name.size());
  for (QChar c : name) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
      s += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else if (u == u'\\')
      s += QStringLiteral("\\\\");
    else
      s += c;
  }
  return s;
}

int usage() {
  err(QStringLiteral("用法：tessaly-archive verify 备份文件\n"
                     "      tessaly-archive list 备份文件\n"
                     "      tessaly-archive extract [--force] 备份文件 文件夹\n"
                     "      tessaly-archive to-server 数据库文件 [连接串]\n"
                     "      tessaly-archive to-file 数据库文件 [连接串]"));
  return 2;
}

void listFiles(const ArchiveReader &r, bool status) {
  for (const ArchiveReader::Entry &e : r.entries()) {
    QString line = QStringLiteral("%1  %2  %3")
                       .arg(e.date().isValid() ? e.date().toString(u"yyyy-MM-dd hh:mm:ss") : QStringLiteral("-"), 19)
                       .arg(e.size, 12)
                       .arg(shown(e.name));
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
  const QString command = args[0];
  QStringList rest = args.mid(1);
  const bool force = command == u"extract" && rest.removeAll(QStringLiteral("--force")) > 0;
  if (rest.isEmpty())
    return usage();
  const QString archive = rest[0];
  if (command == u"verify" || command == u"list") {
    if (rest.size() != 1)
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
    if (rest.size() != 2)
      return usage();
    if (!QDir().mkpath(rest[1])) {
      err(QStringLiteral("无法建立文件夹 %1。").arg(shown(rest[1])));
      return 2;
    }
    try {
      for (const QString &f : Restore::extractAll(archive, rest[1], {}, force))
        out(shown(f));
    } catch (const EUserError &e) {
      err(shown(e.text()).replace(QStringLiteral("\\x0a"), QStringLiteral("\n")));
      return 1;
    }
    return 0;
  }
  if (command == u"to-server" || command == u"to-file") {
    if (rest.size() > 2)
      return usage();
    const QString conninfo = rest.value(1, QStringLiteral("service=") + QString::fromLatin1(Schema::kService));
    try {
      Connection server;
      const bool created = Schema::openServerAndCheck(server, conninfo);
      if (created)
        out(QStringLiteral("已在%1上建立本系统的数据库。").arg(server.describe()));
      qint64 rows;
      if (command == u"to-server") {
        rows = Transfer::fileToServer(archive, server, true);
        out(QStringLiteral("已把 %1 中的 %2 行复制到%3。").arg(archive).arg(rows).arg(server.describe()));
      } else {
        if (QFileInfo::exists(archive)) {
          err(QStringLiteral("%1 已经存在，没有覆盖它。").arg(archive));
          return 1;
        }
        rows = Transfer::serverToFile(server, archive);
        out(QStringLiteral("已把%1上的 %2 行复制到 %3。").arg(server.describe()).arg(rows).arg(archive));
      }
    } catch (const EUserError &e) {
      err(e.text());
      if (!e.detail().isEmpty())
        err(QStringLiteral("(%1)").arg(e.detail()));
      return 1;
    }
    return 0;
  }
  return usage();
}
