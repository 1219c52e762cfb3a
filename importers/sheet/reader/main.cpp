// tessaly-sheetread: reads a spreadsheet from outside (.xlsx, .ods, .xls or
// CSV) in a process of its own and sends what it holds to the desk over
// ChildStream (see importers/sheet/sheetprotocol.h). Whatever a file does to
// the libraries stays in this process, under the desk's limits.
#include "collector.h"
#include "csvtext.h"
#include "sniff.h"
#include "workbook.h"
#include "xls.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

using namespace SheetProtocol;

namespace {
int usage(ChildStream::Writer &w) {
  w.error(QStringLiteral("usage"), QStringLiteral("读取程序的参数不对。"),
          QStringLiteral("usage: tessaly-sheetread FILE [--sheet N] [--encoding utf-8|gb18030]"));
  w.flush();
  return 2;
}

// Started by hand, the reader still keeps to the desk's limits of memory and time.
void keepToLimits() {
  rlimit r{};
  if (getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur == RLIM_INFINITY) {
    r.rlim_cur = r.rlim_max = rlim_t(500) << 20;
    setrlimit(RLIMIT_AS, &r);
  }
  if (getrlimit(RLIMIT_CPU, &r) == 0 && r.rlim_cur == RLIM_INFINITY) {
    r.rlim_cur = r.rlim_max = 120;
    setrlimit(RLIMIT_CPU, &r);
  }
}

void readCsv(const QString &path, const QString &encoding, Collector &c, ChildStream::Writer &w) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw Refusal{QStringLiteral("unreadable"), QStringLiteral("无法打开文件：%1").arg(f.errorString()), {}};
  if (f.size() > kMaxCsvBytes)
    throw Refusal{QStringLiteral("too-large"),
                  QStringLiteral("这个 CSV 文件有 %1 MB，超过了读取的上限 %2 MB，无法导入。")
                      .arg(double(f.size()) / (1 << 20), 0, 'f', 1)
                      .arg(kMaxCsvBytes >> 20),
                  {}};
  const QByteArray bytes = f.readAll();
  CsvText::Guess g = CsvText::guess(bytes);
  if (encoding == QLatin1String(kUtf8)) g = {CsvText::Encoding::Utf8, true};
  else if (encoding == QLatin1String(kGb18030)) g = {CsvText::Encoding::Gb18030, true};
  const QByteArray utf8 = CsvText::toUtf8(bytes, g.encoding);
  Workbook::readCsv(std::string(utf8.constData(), size_t(utf8.size())), QFileInfo(path).completeBaseName(), c);
  c.send(w, QStringLiteral("csv"), CsvText::name(g.encoding), g.certain);
}
} // namespace

int main(int argc, char **argv) {
  keepToLimits();
  // The stream goes to a descriptor of its own: whatever a library prints
  // on standard output goes to standard error and cannot garble it.
  FILE *out = nullptr;
  const int fd = dup(1);
  if (fd >= 0 && dup2(2, 1) >= 0) out = fdopen(fd, "wb");
  if (!out) out = stdout;
  ChildStream::Writer w(out);
  if (argc < 2) return usage(w);
  const QString path = QFile::decodeName(argv[1]);
  int sheet = -1;
  QString encoding;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc) {
      sheet = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--encoding") == 0 && i + 1 < argc) {
      encoding = QString::fromLatin1(argv[++i]);
    } else {
      return usage(w);
    }
  }
  const QString file = QFileInfo(path).fileName();
  try {
    const Sniff::Found found = Sniff::identify(path);
    Collector c(sheet);
    c.setProgress([&w](qint64 cells) {
      w.frame(ChildStream::Frame::Progress, ChildStream::Cells{ChildStream::Cell::ofInt(cells), ChildStream::Cell::ofInt(0)});
      w.flush();
    });
    const std::string local = QFile::encodeName(path).toStdString();
    switch (found.kind) {
    case Sniff::Kind::Xlsx:
      Workbook::readXlsx(path, found.parts, c);
      c.send(w, QStringLiteral("xlsx"));
      break;
    case Sniff::Kind::Ods:
      Workbook::readOds(path, c);
      c.send(w, QStringLiteral("ods"));
      break;
    case Sniff::Kind::Xls:
      Xls::read(local, c);
      c.send(w, QStringLiteral("xls"));
      break;
    case Sniff::Kind::Csv: readCsv(path, encoding, c, w); break;
    }
  } catch (const Refusal &r) {
    w.error(r.code, r.sentence, r.detail);
  } catch (const std::bad_alloc &) {
    w.error(QStringLiteral("too-large"),
            QStringLiteral("读取文件“%1”需要的内存超过了限制，它可能过大或是恶意构造的，无法导入。").arg(file));
  } catch (const std::exception &e) {
    w.error(QStringLiteral("damaged"), QStringLiteral("文件“%1”已损坏，或内容不是它的格式该有的样子，无法读取。").arg(file),
            QString::fromLocal8Bit(e.what()));
  }
  w.flush();
  return 0;
}
