// Writes the table of pinyin initials that the find box needs, from ICU's
// own transliterators: "Han-Latin" for the common reading of every unified
// ideograph, "Han-Latin/Names" for the reading of a surname where it
// differs (曾 zeng, 单 shan, 仇 qiu). Run by the build; its output is
// compiled into the program.
#include <unicode/uchar.h>
#include <unicode/utrans.h>
#include <unicode/uversion.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
UTransliterator *open(const char16_t *id) {
  UErrorCode e = U_ZERO_ERROR;
  UParseError where;
  UTransliterator *t = utrans_openU(reinterpret_cast<const UChar *>(id), -1, UTRANS_FORWARD, nullptr, 0, &where, &e);
  if (U_FAILURE(e)) {
    std::fprintf(stderr, "tessaly-pinyingen: ICU has no transliterator %s\n", u_errorName(e));
    return nullptr;
  }
  return t;
}

// The first letter of the character's reading, or 0 when ICU has none.
char initial(UTransliterator *t, UChar32 c) {
  UChar buf[64];
  int32_t len = 0;
  U16_APPEND_UNSAFE(buf, len, c);
  int32_t limit = len;
  UErrorCode e = U_ZERO_ERROR;
  utrans_transUChars(t, buf, &len, 64, 0, &limit, &e);
  if (U_FAILURE(e) || len == 0 || buf[0] < u'a' || buf[0] > u'z')
    return 0;
  return char(buf[0]);
}
} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessaly-pinyingen OUTPUT\n");
    return 2;
  }
  UTransliterator *common = open(u"Han-Latin; Latin-ASCII; Lower");
  UTransliterator *names = open(u"Han-Latin/Names; Latin-ASCII; Lower");
  if (!common || !names)
    return 1;

  struct Run {
    UChar32 first;
    std::string letters; // one a code point, '.' for none
  };
  std::vector<Run> runs;
  std::vector<std::pair<UChar32, char>> surnames;
  int mapped = 0;
  for (UChar32 c = 0; c <= 0x3FFFF; ++c) {
    if (!u_hasBinaryProperty(c, UCHAR_UNIFIED_IDEOGRAPH))
      continue;
    const char a = initial(common, c);
    if (runs.empty() || runs.back().first + UChar32(runs.back().letters.size()) != c)
      runs.push_back({c, {}});
    runs.back().letters += a ? a : '.';
    if (a)
      ++mapped;
    const char s = initial(names, c);
    if (s && s != a)
      surnames.emplace_back(c, s);
  }
  FILE *out = std::fopen(argv[1], "w");
  if (!out)
    return 1;
  UVersionInfo v;
  char version[U_MAX_VERSION_STRING_LENGTH];
  u_getVersion(v);
  u_versionToString(v, version);
  std::fprintf(out, "// Made by tessaly-pinyingen from ICU %s's transliterators: %d ideographs with a reading,\n"
                    "// %zu surnames read otherwise. Do not edit.\n",
               version, mapped, surnames.size());
  std::fprintf(out, "namespace {\nconst PinyinRun kRuns[] = {\n");
  for (const Run &r : runs) {
    std::fprintf(out, "    {0x%X, %zu,\n     \"", unsigned(r.first), r.letters.size());
    for (size_t i = 0; i < r.letters.size(); ++i) {
      if (i && i % 100 == 0)
        std::fprintf(out, "\"\n     \"");
      std::fputc(r.letters[i], out);
    }
    std::fprintf(out, "\"},\n");
  }
  std::fprintf(out, "};\nconst PinyinSurname kSurnames[] = {\n");
  for (const auto &[c, s] : surnames)
    std::fprintf(out, "    {0x%X, '%c'},\n", unsigned(c), s);
  std::fprintf(out, "};\n} // namespace\n");
  utrans_close(common);
  utrans_close(names);
  return std::fclose(out) == 0 ? 0 : 1;
}
