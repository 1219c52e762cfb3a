#pragma once
// A PDF as another program reads it back: its text by pdftotext (poppler),
// its page count and size by pdfinfo.
#include <QProcess>
#include <QSizeF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace PdfText {

inline QString run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of pages `first` to `last` (all when 0), in reading order.
inline QString text(const QString &pdf, int first = 0, int last = 0) {
  QStringList args;
  if (first > 0)
    args << QStringLiteral("-f") << QString::number(first);
  if (last > 0)
    args << QStringLiteral("-l") << QString::number(last);
  return run(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
}

// The same without any blank or line break, to find a text the page wrapped.
inline QString joined(const QString &pdf) {
  return text(pdf).remove(QRegularExpression(QStringLiteral("\\s")));
}

inline int pages(const QString &pdf) {
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The first page's width and height in points ("595.276 x 841.89 pts").
inline QSizeF pageSize(const QString &pdf) {
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"))
                                        .match(run(QStringLiteral("pdfinfo"), {pdf}));
  return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

} // namespace PdfText
