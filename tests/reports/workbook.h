/*
 * Runs an external Python reader on a saved workbook and parses its JSON output, with a helper
 * that picks one cell by sheet, row and column.
 */
#pragma once
// A workbook as openpyxl (Debian's python3-openpyxl) reads it back.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

inline QJsonObject readBack(const QString &xlsx) {
  QProcess p;
  p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TESSALY_TESTS_DIR "/reports/readxlsx.py"), xlsx});
  p.waitForFinished(60000);
  const QByteArray out = p.readAllStandardOutput();
  // The child's error output is read and printed only if the exit code is not zero.
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QJsonDocument::fromJson(out).object();
}

inline QJsonObject cell(const QJsonObject &book, int sheet, int row, int col) {
  return book[QStringLiteral("sheets")].toArray()[sheet].toObject()[QStringLiteral("rows")].toArray()[row].toArray()[col].toObject();
}
