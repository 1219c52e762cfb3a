#pragma once
// The encoding of a CSV file: UTF-8 (with or without its byte-order mark)
// or GBK/GB18030, told from the bytes; when they cannot tell, the guess says
// so and the desk asks the user.
#include <QByteArray>
#include <QString>

namespace CsvText {

enum class Encoding { Utf8, Gb18030 };

struct Guess {
  Encoding encoding = Encoding::Utf8;
  bool certain = true;
};

Guess guess(const QByteArray &bytes);
// The text as UTF-8, the byte-order mark left out; bytes the encoding does
// not have become U+FFFD.
QByteArray toUtf8(const QByteArray &bytes, Encoding e);
QString name(Encoding e);

} // namespace CsvText
