#pragma once
// An error that reaches the user: a sentence in the user's words, and an
// optional detail (such as an engine's own message) shown apart from it.
#include <QString>
#include <stdexcept>

class EUserError : public std::runtime_error {
public:
  explicit EUserError(const QString &text, const QString &detail = {})
      : std::runtime_error(compose(text, detail).toStdString()), m_text(text), m_detail(detail) {}
  const QString &text() const { return m_text; }
  const QString &detail() const { return m_detail; }
  // The sentence with the detail after it in parentheses, on a line of its own.
  static QString compose(const QString &text, const QString &detail) {
    if (detail.isEmpty() || detail == text)
      return text;
    return text + QStringLiteral("\n(") + detail + u')';
  }

private:
  QString m_text, m_detail;
};
