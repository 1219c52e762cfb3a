#pragma once
// Printed completion certificates: one page a certificate, on A4 across or
// the certificate paper the school set (系统参数), with the school's name,
// the student, the class and its dates, its subjects and hours, the number,
// the day of issue and the student's photo; a reprint is marked 补发. Drawn
// by a pure function of what is read, so that the preview, a printer and a
// PDF all get the same pages.
#include "certificates.h"
#include "lessons.h"

#include <QDate>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

class Connection;
class QPagedPaintDevice;
class QPainter;
class QWidget;

namespace Teaching {

// The paper certificates are printed on, in millimetres, as it lies to be
// read (wider than high for a certificate across).
struct CertificatePaper {
  double widthMm = 297, heightMm = 210;
};
// The smallest and largest side a certificate may have.
inline constexpr double kPaperMinMm = 100, kPaperMaxMm = 420;
// As set; A4 across when nothing usable is set.
CertificatePaper certificatePaper(Connection &c);
// Refused (EUserError), nothing stored: a side under 100 mm or over 420 mm,
// a role that may not change settings.
void setCertificatePaper(Connection &c, const CertificatePaper &paper);

// A class's first and last day, as its plan says (invalid when not set).
struct ClassPeriod {
  QDate from, to;
};
// Every class plan's, by its name.
QHash<QString, ClassPeriod> classPeriods(Connection &c);

// What one page shows.
struct CertificatePage {
  Certificate certificate;
  QString school; // the school's name (学校信息)
  ClassPeriod period;
  QList<Subject> subjects; // the class's, in its order
  QImage photo;            // null: the student has none
};
// The pages of `list`, in its order, read in one go.
QList<CertificatePage> certificatePages(Connection &c, const QList<Certificate> &list);

// Draws one page a certificate on `device` (full page, of any certificate
// size), starting a new page for each after the first; `p` is active on it.
void renderCertificates(QPainter &p, QPagedPaintDevice &device, const QList<CertificatePage> &pages);

// The certificates in the print preview, on the school's paper, with its
// 打印 and 保存PDF.
void previewCertificates(QWidget *owner, Connection &c, const QList<Certificate> &list);
// Writes them as a PDF at `path`. Refused (EUserError): no certificate, a
// file that cannot be written.
void saveCertificatesPdf(Connection &c, const QList<Certificate> &list, const QString &path);

} // namespace Teaching
