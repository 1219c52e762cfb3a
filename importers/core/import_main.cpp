// tessaly-import: the old Windows version's database, or an old backup
// archive holding it, brought into today's from the shell (for whoever moves
// many schools):
//
//   tessaly-import FILE.mdb|FILE.bck [--dry-run] [--conflicts=ours|theirs|both]
//                  [--into FILE.mdb | --server CONNINFO]
//
// The preview is printed first (the file's tables and rows, what maps where,
// what cannot be taken and why, what meets rows already here); then, unless
// --dry-run, everything is written in one transaction. Conflicts (a 编号 or
// 班次名称 here with other content) follow --conflicts: keep ours (the
// default), take theirs, or keep both. The target is the program's own
// (the service "tessaly" when it is defined, else ~/Tessadb/vindero.mdb,
// made when missing), a given database file, or a server.
// Exit status: 0 done (or previewed), 1 refused or failed (nothing written),
// 2 a wrong call.
#include "importers/core/oldimport.h"
#include "data/audit.h"
#include "data/connection.h"
#include "data/operators.h"
#include "data/schema.h"
#include "platform/usererror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {
void out(const QString &s) { std::fputs(qPrintable(s + u'\n'), stdout); }
void err(const QString &s) { std::fputs(qPrintable(s + u'\n'), stderr); }

// What comes from the file, as a terminal may show it: control characters
// written as \xNN, never sent raw.
QString shown(const QString &text) {
  QString s;
  s.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != u'\n') || u == 0x7f || (u >= 0x80 && u < 0xa0))
      s += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    else
      s += c;
  }
  return s;
}

int usage() {
  err(QStringLiteral("用法：tessaly-import 旧版数据库.mdb|备份.bck [--dry-run] [--conflicts=ours|theirs|both]\n"
                     "                      [--into 数据库文件 | --server 连接串]\n"
                     "  --dry-run     只显示预览，什么也不写入\n"
                     "  --conflicts   编号（或班次名称）相同而内容不同时：ours 保留本系统的（默认），\n"
                     "                theirs 采用旧文件的，both 两者都保留（旧文件的用新编号或新名称）\n"
                     "  --into        导入到这个数据库文件（不存在时新建）\n"
                     "  --server      导入到这个 PostgreSQL 服务器（libpq 连接串，如 \"service=tessaly\"）\n"
                     "不给 --into 或 --server 时，导入到本程序的数据库（定义了服务 tessaly 时是服务器，否则是 ~/Tessadb/vindero.mdb）。"));
  return 2;
}

void printPreview(const OldImport::Preview &p) {
  out(QStringLiteral("旧版数据库：%1").arg(shown(QDir::toNativeSeparators(p.source))));
  if (!p.archiveRecord.isEmpty())
    out(QStringLiteral("  %1").arg(shown(p.archiveRecord)));
  const OldFile::Inspection &in = p.inspection;
  if (in.isSchoolFile())
    out(QStringLiteral("  旧版学员管理系统的数据库（Access 2000–2003，Jet 4），%1 字节，建立于 %2。")
            .arg(in.size)
            .arg(in.created.isValid() ? in.created.toString(u"yyyy-MM-dd hh:mm") : QStringLiteral("（未知）")));
  if (!p.ok)
    return;
  out(QString());
  out(QStringLiteral("表（旧文件 → 本系统）："));
  for (const OldImport::TableLine &l : p.tables)
    // A table not taken says so in its plan.
    out(l.target.isEmpty() ? QStringLiteral("  %1 %2 行：%3").arg(l.name).arg(l.rows).arg(l.plan)
                           : QStringLiteral("  %1 %2 行 → %3：%4").arg(l.name).arg(l.rows).arg(l.target, l.plan));
  out(QString());
  out(QStringLiteral("字段对应："));
  QString table;
  for (const OldFile::MappingEntry &e : OldFile::mapping()) {
    const QString t = QString::fromUtf16(e.oldTable);
    if (t != table) {
      table = t;
      out(QStringLiteral("  %1").arg(t));
    }
    out(QStringLiteral("    %1（%2）→ %3.%4")
            .arg(QString::fromUtf16(e.oldColumn), OldFile::jetTypeName(e.expected), QString::fromUtf16(e.todayTable),
                 QString::fromUtf16(e.todayColumn)));
  }
  if (!p.gaps.isEmpty()) {
    out(QString());
    out(QStringLiteral("不能照原样导入的："));
    for (const OldFile::Gap &g : p.gaps)
      out(QStringLiteral("  %1").arg(shown(g.sentence)));
  }
  if (p.problemCount > 0) {
    out(QString());
    out(QStringLiteral("违反规则或需要留意的行（共 %1 处）：").arg(p.problemCount));
    for (const QString &s : p.problems)
      out(QStringLiteral("  %1").arg(shown(s)));
    if (p.problemCount > p.problems.size())
      out(QStringLiteral("  ……还有 %1 处没有列出。").arg(p.problemCount - p.problems.size()));
  }
  if (!p.conflicts.isEmpty()) {
    out(QString());
    out(QStringLiteral("冲突（本系统已有相同的编号或班次名称，而内容不同；共 %1 处）：").arg(p.conflicts.size()));
    for (const OldImport::Conflict &k : p.conflicts) {
      QStringList diffs;
      for (const OldImport::Difference &d : k.differences)
        diffs << QStringLiteral("%1：%2 → %3").arg(d.column, d.ours, d.theirs);
      out(QStringLiteral("  %1 %2（旧文件第 %3 行；本系统：%4，旧文件：%5）：%6")
              .arg(k.table == OldFile::OldTable::Students ? QStringLiteral("学员") : QStringLiteral("开班计划"))
              .arg(shown(k.key))
              .arg(k.row)
              .arg(shown(k.ours), shown(k.theirs), shown(diffs.join(u"；"))));
    }
  }
  out(QString());
  out(QStringLiteral("导入时："));
  for (const QString &d : p.decisions)
    out(QStringLiteral("  %1").arg(d));
}
// A database file this run is about to make, and the folders made for it:
// unless the import goes through, they are taken away again when this ends
// (after the connection to the file is closed), so that a refusal leaves
// nothing behind.
class MadeHere {
public:
  explicit MadeHere(const QString &path) : m_path(QFileInfo(path).absoluteFilePath()) {
    for (QString dir = QFileInfo(m_path).absolutePath(); !QFileInfo::exists(dir); dir = QFileInfo(dir).absolutePath()) {
      m_firstFolder = dir;
      if (QFileInfo(dir).absolutePath() == dir)
        break;
    }
  }
  ~MadeHere() {
    if (!m_made || m_kept)
      return;
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
      QFile::remove(m_path + QLatin1String(suffix));
    if (!m_firstFolder.isEmpty())
      for (QString dir = QFileInfo(m_path).absolutePath(); QDir().rmdir(dir) && dir != m_firstFolder;)
        dir = QFileInfo(dir).absolutePath();
    err(QStringLiteral("没有导入，刚才建立的数据库文件 %1 已删除。").arg(QDir::toNativeSeparators(m_path)));
  }
  void made() { m_made = true; }
  void keep() { m_kept = true; }

private:
  QString m_path, m_firstFolder;
  bool m_made = false, m_kept = false;
};

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  bool dryRun = false;
  OldImport::Choices choices;
  std::optional<Location> target;
  QString source;
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == u"--dry-run") {
      dryRun = true;
    } else if (a.startsWith(u"--conflicts=")) {
      const QString v = a.mid(12);
      if (v == u"ours")
        choices.all = OldImport::Choice::Ours;
      else if (v == u"theirs")
        choices.all = OldImport::Choice::Theirs;
      else if (v == u"both")
        choices.all = OldImport::Choice::Both;
      else
        return usage();
    } else if ((a == u"--into" || a == u"--server") && i + 1 < args.size() && !target) {
      target = a == u"--into" ? Location::file(args[++i]) : Location::onServer(args[++i]);
    } else if (a.startsWith(u"--") || !source.isEmpty()) {
      return usage();
    } else {
      source = a;
    }
  }
  if (source.isEmpty())
    return usage();
  const Location where = target ? *target : Schema::defaultLocation();
  std::optional<MadeHere> made;
  try {
    Connection c;
    QTemporaryDir scratch;
    if (where.server) {
      if (Schema::openServerAndCheck(c, where.conninfo))
        out(QStringLiteral("已在%1上建立本系统的数据库。").arg(c.describe()));
    } else if (!QFileInfo::exists(where.path) && dryRun) {
      // Nothing is made for a dry run: the preview is set against an empty
      // database of its own.
      out(QStringLiteral("%1 还不存在：按空数据库预览。").arg(QDir::toNativeSeparators(where.path)));
      const QString empty = QDir(scratch.path()).filePath(QStringLiteral("vindero.mdb"));
      Schema::createDatabase(empty);
      Schema::openAndCheck(c, empty);
    } else {
      made.emplace(where.path);
      if (Schema::ensureDatabase(where.path)) {
        made->made();
        out(QStringLiteral("已建立数据库文件 %1。").arg(QDir::toNativeSeparators(where.path)));
      }
      Schema::openAndCheck(c, where.path);
    }
    // Every row written is recorded as the program records its own changes.
    Audit::watch(c, Operators::actingLogin(), Operators::actingName());
    out(QStringLiteral("目标：%1").arg(c.describe()));
    OldImport::Options options;
    const OldImport::Preview p = OldImport::preview(c, source, options);
    printPreview(p);
    if (!p.ok) {
      err(shown(p.sentence));
      return 1;
    }
    if (dryRun) {
      out(QString());
      out(QStringLiteral("只是预览（--dry-run），什么也没有写入。"));
      return 0;
    }
    if (!p.conflicts.isEmpty())
      out(QStringLiteral("冲突一律：%1。").arg(OldImport::choiceText(choices.all)));
    const OldImport::Result r = OldImport::write(c, p, choices, options);
    if (made)
      made->keep();
    out(QString());
    out(r.summary);
    return 0;
  } catch (const EUserError &e) {
    err(shown(e.text()));
    if (!e.detail().isEmpty())
      err(QStringLiteral("(%1)").arg(shown(e.detail())));
    return 1;
  }
}
