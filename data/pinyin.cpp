/*
 * Finds a character's pinyin initial by binary search in two generated tables sorted by code
 * point. kRuns holds runs of consecutive code points with one letter each, and kSurnames holds
 * sparse surname readings. initial prefers the surname letter when asked and otherwise falls back
 * to the common reading. key builds a name's search key from those initials, and forEach and size
 * walk only the runs.
 */
#include "pinyin.h"

#include <QList>

#include <algorithm>

namespace {
struct PinyinRun {
  char32_t first;
  int count;
  const char *letters; // one a code point from `first`, '.' for none
};
struct PinyinSurname {
  char32_t c;
  char initial;
};
#include "pinyintable.inc"

char common(char32_t c) {
  const auto *run = std::upper_bound(std::begin(kRuns), std::end(kRuns), c,
                                     [](char32_t v, const PinyinRun &r) { return v < r.first; });
  if (run == std::begin(kRuns))
    return 0;
  --run;
  // A code point past its run's end lies in a gap: a run at 0x4E00 with count 3 covers 0x4E00 to
  // 0x4E02, so 0x4E03 gives 0.
  if (c >= run->first + char32_t(run->count))
    return 0;
  const char l = run->letters[c - run->first];
  return l == '.' ? 0 : l;
}

char surname(char32_t c) {
  const auto *s = std::lower_bound(std::begin(kSurnames), std::end(kSurnames), c,
                                   [](const PinyinSurname &s, char32_t v) { return s.c < v; });
  return s != std::end(kSurnames) && s->c == c ? s->initial : 0;
}
} // namespace

namespace Pinyin {

char initial(char32_t c, bool asSurname) {
  if (asSurname)
    if (const char s = surname(c))
      return s;
  return common(c);
}

QString key(const QString &name, bool surnameFirst) {
  QString k;
  int n = 0;
  for (const char32_t c : name.toUcs4()) {
    // n counts every character read, including ones left out of the key, so kKeyChars caps the
    // characters looked at, not the key's length.
    if (n++ == kKeyChars)
      break;
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'))
      k += QChar(c);
    else if (c >= U'A' && c <= U'Z')
      k += QChar(c - U'A' + U'a');
    else if (const char i = initial(c, surnameFirst && n == 1))
      k += QLatin1Char(i);
  }
  return k;
}

void forEach(const std::function<void(char32_t, char, char)> &f) {
  for (const PinyinRun &r : kRuns)
    for (int i = 0; i < r.count; ++i)
      if (r.letters[i] != '.') {
        const char32_t c = r.first + char32_t(i);
        const char s = surname(c);
        // The third argument is 0 when the surname letter matches the common one or is absent.
        f(c, r.letters[i], s == r.letters[i] ? 0 : s);
      }
}

int size() {
  int n = 0;
  for (const PinyinRun &r : kRuns)
    n += int(std::count_if(r.letters, r.letters + r.count, [](char l) { return l != '.'; }));
  return n;
}

} // namespace Pinyin
