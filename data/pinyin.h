#pragma once
// Pinyin initials of Chinese characters, so that a student is found by the
// first letters of a name as staff type them (张三 by "zs"). The table is
// made at build time from ICU's Han-Latin transliterator (pinyingen.cpp).
#include <QString>
#include <functional>

namespace Pinyin {

// How many characters of a name its key covers (the longest names of the
// school's records are well within it).
inline constexpr int kKeyChars = 12;

// The first letter of the character's common reading, or of its reading as
// a surname (曾 z, 单 s, 仇 q) where that differs; 0 when it has none.
char initial(char32_t c, bool asSurname = false);

// A name's key: each character's initial (the first as a surname when
// `surnameFirst`), ASCII letters and digits lower-cased as they are, every
// other character left out; the first kKeyChars characters only.
QString key(const QString &name, bool surnameFirst = false);

// Every character with a reading, in code point order: the character, its
// initial, and its initial as a surname (0 when the same).
void forEach(const std::function<void(char32_t c, char initial, char surname)> &f);
// How many characters have a reading.
int size();

} // namespace Pinyin
