/*
 * Checks a query statement written by the user before it is run. Only a select of listed columns
 * or * from 学员基本信息 is accepted, with an optional where built from columns, literals, comparisons,
 * arithmetic and a fixed set of functions. tokens() splits the text and refuses unclosed quotes,
 * comment markers and any character outside the allowed symbols. Parser then walks the tokens by
 * recursive descent, one method per precedence level. refuse() throws EUserError at the first
 * thing outside the grammar, so check() returns normally only for a whole statement that fits.
 */
#include "querygrammar.h"

#include "platform/usererror.h"

#include <QList>

namespace QueryGrammar {

const QStringList &functions() {
  // Each computes a value from its arguments alone, the same way on both
  // engines; none reads another table, the session or the server.
  static const QStringList f{QStringLiteral("lower"), QStringLiteral("upper"),   QStringLiteral("length"),
                             QStringLiteral("substr"), QStringLiteral("trim"),   QStringLiteral("ltrim"),
                             QStringLiteral("rtrim"), QStringLiteral("replace"), QStringLiteral("coalesce"),
                             QStringLiteral("nullif"), QStringLiteral("abs"),    QStringLiteral("round"),
                             QStringLiteral("date")};
  return f;
}

namespace {

// at is the token's offset in the statement. An End token closes every list, so peek never reads
// past the end.
struct Token {
  enum Kind { Word, Quoted, Text, Number, Symbol, End } kind = End;
  QString text;
  int at = 0;
};

[[noreturn]] void refuse(const QString &what) {
  throw EUserError(QStringLiteral("查询条件中有本程序不允许的内容：%1。查询条件只能由字段、值、比较和计算组成。").arg(what));
}

QList<Token> tokens(const QString &s) {
  QList<Token> out;
  int i = 0;
  const int n = int(s.size());
  // Any character at or above 0x80 counts as a word character, so Chinese column names form single
  // words.
  auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c.unicode() >= 0x80; };
  while (i < n) {
    const QChar c = s[i];
    if (c.isSpace()) {
      ++i;
      continue;
    }
    Token t;
    t.at = i;
    if (c == u'\'') {
      // A text: '' stands for one quote.
      QString v;
      ++i;
      // For example, 'it''s' gives the text it's, and reading stops after the last quote.
      for (;;) {
        if (i >= n)
          refuse(QStringLiteral("没有结束的引号"));
        if (s[i] == u'\'') {
          if (i + 1 < n && s[i + 1] == u'\'') {
            v += u'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v += s[i++];
      }
      t.kind = Token::Text;
      t.text = v;
    } else if (c == u'"' || c == u'[' || c == u'`') {
      // A quoted name ends at the first matching close character, with no doubling; [学员 姓名] gives
      // 学员 姓名.
      const QChar close = c == u'[' ? QChar(u']') : c;
      const int end = int(s.indexOf(close, i + 1));
      if (end < 0)
        refuse(QStringLiteral("没有结束的引号"));
      t.kind = Token::Quoted;
      t.text = s.mid(i + 1, end - i - 1);
      i = end + 1;
    } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
      int j = i;
      while (j < n && (s[j].isDigit() || s[j] == u'.'))
        ++j;
      // An exponent is read as well, so 12.75 and 2E-3 are both single numbers.
      if (j < n && (s[j] == u'e' || s[j] == u'E')) {
        ++j;
        if (j < n && (s[j] == u'+' || s[j] == u'-'))
          ++j;
        while (j < n && s[j].isDigit())
          ++j;
      }
      // A letter right after a number, as in 12abc, is refused rather than split. The message
      // shows the text up to that letter: 12a.
      if (j < n && isWordChar(s[j]) && !s[j].isDigit())
        refuse(QStringLiteral("“%1”").arg(s.mid(i, j - i + 1)));
      t.kind = Token::Number;
      t.text = s.mid(i, j - i);
      i = j;
    } else if (isWordChar(c)) {
      int j = i;
      while (j < n && isWordChar(s[j]))
        ++j;
      t.kind = Token::Word;
      t.text = s.mid(i, j - i);
      i = j;
    } else {
      // Operators of two characters first; comments, statement ends, casts
      // and parameters are none of them.
      static const QStringList two{QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>"),
                                   QStringLiteral("!="), QStringLiteral("=="), QStringLiteral("||")};
      const QString pair = s.mid(i, 2);
      // Two-character operators are matched before single ones, so <= is not read as < followed by
      // =.
      if (two.contains(pair)) {
        t.text = pair;
        i += 2;
      } else if (QStringLiteral("=<>+-*/%(),").contains(c)) {
        t.text = c;
        ++i;
      } else {
        refuse(QStringLiteral("“%1”").arg(c));
      }
      // A second minus, or a star after a slash, would start a comment, so it is refused; "1--2"
      // is refused but "1 - -2" passes.
      if (t.text == u"-" && i < n && s[i] == u'-')
        refuse(QStringLiteral("注释“--”"));
      if (t.text == u"/" && i < n && s[i] == u'*')
        refuse(QStringLiteral("注释“/*”"));
      t.kind = Token::Symbol;
    }
    out << t;
  }
  Token end;
  end.at = n;
  out << end;
  return out;
}

class Parser {
public:
  // Parser keeps references to the tokens and the columns, so both must outlive it; check() holds
  // them for the single call.
  Parser(const QList<Token> &t, const QStringList &columns) : m_t(t), m_columns(columns) {}

  void statement() {
    expectWord(u"select");
    if (symbol(u"*")) {
      // every column
    } else {
      do
        column(next());
      while (symbol(u","));
    }
    expectWord(u"from");
    const Token table = next();
    // The table may be written bare or quoted, but it must be exactly 学员基本信息.
    if ((table.kind != Token::Word && table.kind != Token::Quoted) || table.text != u"学员基本信息")
      refuse(QStringLiteral("表“%1”").arg(table.text));
    if (word(u"where"))
      expression();
    // Anything left after the where expression is refused, so no second clause or statement can
    // follow.
    if (peek().kind != Token::End)
      refuse(QStringLiteral("“%1”").arg(peek().text));
  }

private:
  const Token &peek() const { return m_t[m_i]; }
  // next stays on End once it is reached, so reading at the end keeps giving End.
  Token next() {
    const Token t = m_t[m_i];
    if (t.kind != Token::End)
      ++m_i;
    return t;
  }
  // Keywords match in any case: SELECT, Select and select are the same.
  static bool is(const Token &t, const char16_t *w) {
    return t.kind == Token::Word && t.text.compare(QString::fromUtf16(w), Qt::CaseInsensitive) == 0;
  }
  bool word(const char16_t *w) {
    if (!is(peek(), w))
      return false;
    ++m_i;
    return true;
  }
  bool symbol(const char16_t *s) {
    if (peek().kind != Token::Symbol || peek().text != QString::fromUtf16(s))
      return false;
    ++m_i;
    return true;
  }
  void expectWord(const char16_t *w) {
    if (!word(w))
      refuse(QStringLiteral("“%1”").arg(peek().kind == Token::End ? QStringLiteral("语句不完整") : peek().text));
  }
  void expectSymbol(const char16_t *s) {
    if (!symbol(s))
      refuse(peek().kind == Token::End ? QStringLiteral("缺少“%1”").arg(QString::fromUtf16(s))
                                       : QStringLiteral("“%1”").arg(peek().text));
  }
  void column(const Token &t) {
    if ((t.kind != Token::Word && t.kind != Token::Quoted) || !m_columns.contains(t.text))
      refuse(t.kind == Token::End ? QStringLiteral("语句不完整") : QStringLiteral("“%1”").arg(t.text));
  }
  // expression, not and a unary sign each count one level of depth. Past 100 levels the statement
  // is refused, which bounds recursion on deeply nested input.
  void enter() {
    if (++m_depth > 100)
      refuse(QStringLiteral("嵌套太深"));
  }

  // Precedence from loosest to tightest: or, and, not, comparison, sum (+ - ||), product (* / %),
  // unary sign, primary.
  void expression() {
    enter();
    conjunction();
    while (word(u"or"))
      conjunction();
    --m_depth;
  }
  void conjunction() {
    negation();
    while (word(u"and"))
      negation();
  }
  void negation() {
    if (word(u"not")) {
      enter();
      negation();
      --m_depth;
      return;
    }
    comparison();
  }
  void comparison() {
    sum();
    for (;;) {
      static const char16_t *ops[] = {u"=", u"==", u"<>", u"!=", u"<", u">", u"<=", u">="};
      bool matched = false;
      // Each operator is compared with the whole token text, so = never matches a == token.
      for (const char16_t *op : ops)
        if (symbol(op)) {
          sum();
          matched = true;
          break;
        }
      if (matched)
        continue;
      if (word(u"is")) {
        // Both "is null" and "is not null" are accepted; the not is optional.
        word(u"not");
        if (!word(u"null"))
          refuse(QStringLiteral("“is”之后只能是 null 或 not null"));
        continue;
      }
      // A not taken here must be followed by like, in or between, or the statement is refused.
      const bool negated = word(u"not");
      if (word(u"like")) {
        sum();
      } else if (word(u"in")) {
        expectSymbol(u"(");
        if (is(peek(), u"select"))
          refuse(QStringLiteral("子查询"));
        do
          expression();
        while (symbol(u","));
        expectSymbol(u")");
      } else if (word(u"between")) {
        sum();
        expectWord(u"and");
        sum();
      } else if (negated) {
        refuse(QStringLiteral("“not”之后只能是 like、in 或 between"));
      } else {
        return;
      }
    }
  }
  void sum() {
    product();
    while (symbol(u"+") || symbol(u"-") || symbol(u"||"))
      product();
  }
  void product() {
    unary();
    while (symbol(u"*") || symbol(u"/") || symbol(u"%"))
      unary();
  }
  void unary() {
    if (symbol(u"-") || symbol(u"+")) {
      enter();
      unary();
      --m_depth;
      return;
    }
    primary();
  }
  void primary() {
    const Token t = next();
    switch (t.kind) {
    case Token::Text:
    case Token::Number: return;
    case Token::Quoted: column(t); return;
    case Token::Word:
      if (is(t, u"null") || is(t, u"true") || is(t, u"false"))
        return;
      // A word followed by ( is a function call, allowed only when its lower-case name is in
      // functions(). An empty argument list, as in lower(), is accepted.
      if (peek().kind == Token::Symbol && peek().text == u"(") {
        if (!functions().contains(t.text.toLower()))
          refuse(QStringLiteral("函数“%1”").arg(t.text));
        next();
        if (!symbol(u")")) {
          do
            expression();
          while (symbol(u","));
          expectSymbol(u")");
        }
        return;
      }
      // Any other word must be a listed column. Quoted tokens are checked as columns too, so "x"
      // never stands for text here.
      column(t);
      return;
    case Token::Symbol:
      if (t.text == u"(") {
        // A bracket opened by select, with or values is refused as a subquery; any other bracket
        // holds a grouped expression.
        if (is(peek(), u"select") || is(peek(), u"with") || is(peek(), u"values"))
          refuse(QStringLiteral("子查询"));
        expression();
        expectSymbol(u")");
        return;
      }
      // refuse never returns, so none of these cases falls through to the next.
      refuse(QStringLiteral("“%1”").arg(t.text));
    case Token::End: refuse(QStringLiteral("语句不完整"));
    }
  }

  const QList<Token> &m_t;
  const QStringList &m_columns;
  int m_i = 0;
  int m_depth = 0;
};

} // namespace

// Throws EUserError for a statement outside the grammar; columns are the only names the statement
// may use.
void check(const QString &statement, const QStringList &columns) {
  const QList<Token> t = tokens(statement);
  Parser(t, columns).statement();
}

} // namespace QueryGrammar
