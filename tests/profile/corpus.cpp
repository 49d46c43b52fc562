// The corpus: value files that put every value of a list under every key the driver reads, and
// hand-made files for the shapes of a settings file (blanks, letter case, repeated sections and
// keys, comments, line ends, long lines, odd bytes and encodings).
#include "corpus.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_keys.h"

namespace profiletest {
namespace {

using namespace std::string_literals;

// Past 64 KiB, so that no 16-bit length or fixed line buffer holds it.
constexpr size_t kLong = 70000;
// The POSIX reader takes a file in pieces of this size; lines are placed across the joins.
constexpr size_t kPiece = 4096;

std::string Repeat(const std::string& unit, size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) {
    text += unit;
  }
  return text;
}

// A text of the given length whose characters show where it was cut.
std::string Counted(size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += static_cast<char>('A' + i % 26);
  }
  return text;
}

// Values that both integer and text reads are asked about. None holds a line end.
std::vector<std::string> Values() {
  return {
      // Plain and signed numbers, wrapping.
      "0",
      "5",
      "1",
      "2",
      "01",
      "+1",
      "-1",
      "-0",
      "+5",
      "-5",
      "- 5",
      "--5",
      "+-5",
      "65535",
      "65536",
      "65537",
      "131071",
      "-65535",
      "2147483647",
      "2147483648",
      "-2147483648",
      "4294967295",
      "4294967296",
      "4294967297",
      "99999999999",
      "-4294967295",
      // Prefixes and their letter case.
      "0x10",
      "0X10",
      "0xff",
      "0xFF",
      "0XFF",
      "0x",
      "0x1g",
      "-0x10",
      "+0x10",
      "0xAbCdEf12",
      "0xffffffff",
      "0x100000000",
      "0x100000001",
      "0x1ffff",
      "0o17",
      "0O17",
      "0o8",
      "0o",
      "017",
      "08",
      "0b101",
      "0B101",
      "0b102",
      "0b",
      "0b1",
      "0x1",
      "0o1",
      "00x10",
      "x10",
      // Letters and other characters after or instead of digits.
      "12abc",
      "1abc",
      "abc",
      "1e3",
      "1.5",
      "1.0",
      "1,5",
      "1 2",
      "1\t2",
      "\t5",
      " 7 \t",
      "\x01"
      "5",
      "\x7f"
      "5",
      "\xa0"
      "5",
      "5\x1a",
      "\x1a"
      "5",
      "\xb2",
      "\xef\xbc\x95",  // a full-width digit in UTF-8
      // Only the first 29 characters of a number count.
      std::string(29, '1'),
      std::string(30, '1'),
      std::string(28, '0') + "1",
      std::string(29, '0') + "1",
      "0x" + std::string(26, '0') + "1",
      "0x" + std::string(27, '0') + "1",
      "-" + std::string(27, '0') + "1",
      "-" + std::string(28, '0') + "1",
      // Quotes, around numbers and texts.
      "\"12\"",
      "'12'",
      "\"12",
      "12'",
      "\" 12\"",
      "\"\t-3\"",
      "' +0x20 '",
      "\"1\"",
      "'1'",
      "\"\"",
      "''",
      "\"",
      "'",
      "'''",
      "\"\"\"",
      "\"'\"",
      "'\"'",
      "' '",
      "\"  \"",
      "\"abc\"",
      "'abc'",
      "\" spaced \"",
      "\"'x'\"",
      "\"a\"b\"",
      "\"abc'",
      "'abc\"",
      "\"abc",
      "abc\"",
      "a\"b\"",
      "\"" + std::string(27, '0') + "1\"",
      "\"" + std::string(28, '0') + "1\"",
      "\"" + std::string(29, '0') + "1\"",
      // Texts: blanks and separators inside, lengths around the 128-byte field.
      "Paul",
      "Bob  Smith",
      "a\tb\vc",
      "a=b",
      "=c",
      "abc ;c",
      "abc #c",
      "[x]",
      "\\\\server\\share",
      "\xc4nne \xe9\x80\x81\x8d\x9f\xff",
      "\xc3\xa4\xc3\xb6",
      Counted(126),
      Counted(127),
      Counted(128),
      Counted(129),
      Counted(200),
      Counted(126) + "  ",
      Counted(127) + " x",
      "\"" + Counted(125) + "\"",
      "\"" + Counted(126) + "\"",
      "\"" + Counted(127) + "\"",
      "\"" + Counted(128) + "\"",
      "'" + Counted(200) + "'",
      "\"" + Counted(126),
      "  " + Counted(127),
      Repeat(" x", 80),
  };
}

struct File {
  std::string name;
  std::string bytes;
};

// A file holding every key once, each with a value of its own, lines as given.
std::string AllKeys(const std::string& separator, const std::string& lineEnd) {
  std::string text;
  const char* section = nullptr;
  for (size_t k = 0; k < vz::settings::kKeyCount; ++k) {
    const vz::settings::SettingsKey& key = vz::settings::kKeys[k];
    if (section == nullptr || std::string(section) != key.section) {
      section = key.section;
      text += "["s + section + "]" + lineEnd;
    }
    const std::string value = key.kind == vz::settings::KeyKind::kText
                                  ? "Text" + std::to_string(k)
                                  : std::to_string(k == 16 ? 1 : 100 + k);
    text += key.name + separator + value + lineEnd;
  }
  return text;
}

// Every value of the list under every key: file j gives key k the value j + k of the list.
void AddValueFiles(std::vector<File>& files) {
  const std::vector<std::string> values = Values();
  for (size_t j = 0; j < values.size(); ++j) {
    std::string text;
    const char* section = nullptr;
    for (size_t k = 0; k < vz::settings::kKeyCount; ++k) {
      const vz::settings::SettingsKey& key = vz::settings::kKeys[k];
      if (section == nullptr || std::string(section) != key.section) {
        section = key.section;
        text += "["s + section + "]\r\n";
      }
      text += key.name + "="s + values[(j + k) % values.size()] + "\r\n";
    }
    char name[32];
    std::snprintf(name, sizeof name, "values-%03zu.ini", j);
    files.push_back({name, text});
  }
}

// The UTF-16 bytes of a text of code units, with or without the byte-order mark.
std::string Utf16(const std::u16string& units, bool bigEndian, bool mark) {
  std::string bytes = mark ? (bigEndian ? "\xfe\xff"s : "\xff\xfe"s) : ""s;
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// The UTF-8 bytes of a text of code units (a surrogate pair makes one four-byte character).
std::string Utf8(const std::u16string& units) {
  std::string bytes;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

// The UTF-16 bytes of a text whose bytes are all below 0x80.
std::string Utf16(const std::string& text, bool bigEndian, bool mark) {
  return Utf16(std::u16string(text.begin(), text.end()), bigEndian, mark);
}

// Code units outside ASCII through both reads, in UTF-16 and in UTF-8 files: each file gives the
// two text keys 127 consecutive units each, and every integer key a unit, a "5" and the unit
// again. The ranges hold every unit that Windows-1252 has a byte or a closest form for.
void AddUnitFiles(std::vector<File>& files) {
  struct Range {
    char16_t first;
    char16_t last;
  };
  constexpr Range kRanges[] = {
      {0x0080, 0x07FF}, {0x2000, 0x27FF}, {0x3000, 0x30FF}, {0xFF00, 0xFFFF}};
  constexpr size_t kPerText = 127;
  constexpr size_t kPerFile = 2 * kPerText;
  size_t fileNumber = 0;
  for (const Range& range : kRanges) {
    for (uint32_t start = range.first; start <= range.last; start += kPerFile, ++fileNumber) {
      std::u16string text;
      const char* section = nullptr;
      uint32_t next = start;
      size_t integerKey = 0;
      for (size_t k = 0; k < vz::settings::kKeyCount; ++k) {
        const vz::settings::SettingsKey& key = vz::settings::kKeys[k];
        if (section == nullptr || std::string(section) != key.section) {
          section = key.section;
          text += u"[" + std::u16string(section, section + std::strlen(section)) + u"]\r\n";
        }
        text += std::u16string(key.name, key.name + std::strlen(key.name)) + u"=";
        if (key.kind == vz::settings::KeyKind::kText) {
          for (size_t i = 0; i < kPerText && next <= range.last; ++i, ++next) {
            text += static_cast<char16_t>(next);
          }
        } else {
          const auto unit = static_cast<char16_t>(start + (integerKey++ * 17) % kPerFile);
          text += unit;
          text += u'5';
          text += unit;
        }
        text += u"\r\n";
      }
      char name[40];
      std::snprintf(name, sizeof name, "units-utf16-%02zu.ini", fileNumber);
      files.push_back({name, Utf16(text, false, true)});
      std::snprintf(name, sizeof name, "units-utf8-%02zu.ini", fileNumber);
      files.push_back({name, "\xef\xbb\xbf" + Utf8(text)});
    }
  }
}

// Malformed UTF-8: each key's value is a sequence between two letters; the files that end in a
// cut-short sequence show what the end of the file does to it.
void AddMalformedFiles(std::vector<File>& files) {
  const std::vector<std::string> sequences = {
      "\xff",
      "\xfe",
      "\x80",
      "\xbf",
      "\xc0",
      "\xc1\xbf",
      "\xc0\xaf",
      "\xc2",
      "\xc3 ",
      "\xc2\x80\xc2",
      "\xdf\xbf",
      "\xe0\x80\xaf",
      "\xe0\x9f\x80",
      "\xe0\xa0\x80",
      "\xe0\xa0",
      "\xe2\x82",
      "\xed\xa0\x80",
      "\xed\xbf\xbf",
      "\xee\x80\x80",
      "\xef\xbf\xbd",
      "\xef\xbb\xbf",
      "\xe4\xb8\n",
      "\xf0\x80\x80\x80",
      "\xf0\x8f\x80\x80",
      "\xf0\x90\x80\x80",
      "\xf0\x9f\x98\x80",
      "\xf0\x9f\x98",
      "\xf4\x8f\xbf\xbf",
      "\xf4\x90\x80\x80",
      "\xf5\x80\x80\x80",
      "\xf7\xbf\xbf\xbf",
      "\xf8\x88\x80\x80",
      "\xe4\x41\x42",
      "\xf0\xc3\xa4\x80",
      "\xe2\x82\xac\xe2",
  };
  // File j gives key k sequence j + k, so that every sequence stands under every key.
  for (size_t j = 0; j < sequences.size(); ++j) {
    std::string text = "\xef\xbb\xbf";
    const char* section = nullptr;
    for (size_t k = 0; k < vz::settings::kKeyCount; ++k) {
      const vz::settings::SettingsKey& key = vz::settings::kKeys[k];
      if (section == nullptr || std::string(section) != key.section) {
        section = key.section;
        text += "["s + section + "]\n";
      }
      const std::string& sequence = sequences[(j + k) % sequences.size()];
      text += key.name + "=1"s + sequence + "2\n";
    }
    char name[40];
    std::snprintf(name, sizeof name, "utf8-malformed-%02zu.ini", j);
    files.push_back({name, text});
  }
  const std::vector<std::string> endings = {"\xe4",         "\xe4\xb8", "\xe4\x41", "\xf0\x9f\x41",
                                            "\xf0\x41\x42", "\xc3",     "\xc0",     "\xe4\r"};
  for (size_t i = 0; i < endings.size(); ++i) {
    files.push_back({"utf8-cut-" + std::to_string(i) + ".ini",
                     "\xef\xbb\xbf[DefaultValues]\nVolume=7\nVoiceName=1" + endings[i]});
  }
}

void AddShapeFiles(std::vector<File>& files) {
  const std::string lf = AllKeys("=", "\n");
  std::string lfNoEnd = lf;
  lfNoEnd.pop_back();
  const std::string crlf = AllKeys("=", "\r\n");
  std::string crlfNoEnd = crlf;
  crlfNoEnd.resize(crlfNoEnd.size() - 2);
  const std::string filler = ";" + std::string(kLong, 'c') + "\n";

  const std::vector<File> shapes = {
      // Line ends.
      {"lines-lf.ini", lf},
      {"lines-crlf.ini", crlf},
      {"lines-cr.ini", AllKeys("=", "\r")},
      {"lines-cr-cr-lf.ini", AllKeys("=", "\r\r\n")},
      {"lines-lf-cr.ini", AllKeys("=", "\n\r")},
      {"lines-no-final-lf.ini", lfNoEnd},
      {"lines-no-final-crlf.ini", crlfNoEnd},
      {"lines-last-is-header.ini", "[General]\nSpeedIncrease=3\n[DefaultValues]"},
      {"lines-last-is-value-only.ini", "[DefaultValues]\nVoiceName=  Last one  "},
      {"lines-mixed.ini",
       "[DefaultValues]\r\nVolume=1\nSpeed=2\rPitch=3\r\n\r\nVoiceName=Mixed\n\r[General]\r"
       "UseInternalVoices=1"},
      {"lines-blank.ini",
       "\n\n  \n\t\n[DefaultValues]\n\n\nVolume=3\n\n \n[General]\n\n\nMaxIndexDiff=4\n\n"},
      // Blanks around and inside names and values.
      {"blanks-around.ini",
       "  [  DefaultValues  ]  \n \t Volume \t = \t 7 \t \n\vSpeed\f=\f8\f\nVoiceName =  Two  "
       "Words  \n\t[\tGeneral\t]\t\n\tUseInternalVoices\t=\t1\t\n WordsCapacity = 9 \n"},
      {"blanks-separator.ini", AllKeys(" = ", "\n")},
      {"blanks-tabs.ini", AllKeys("\t=\t", "\r\n")},
      {"blanks-inside-names.ini",
       "[Default Values]\nVolume=1\n[DefaultValues]\nVoice Name=x\nVoiceName = y\nUpper Case "
       "Pitch Increment=3\nSpe ed=4\n[ General ]\nMin Words In Clause=5\nMinWordsInClause=6\n"},
      {"blanks-ctrl-z.ini", "[DefaultValues]\nVolume=3\x1a\n\x1aSpeed=4\nPitch\x1a=5\n\x1a"},
      {"blanks-vertical.ini", "\v[DefaultValues]\f\n\fVolume\v=\v11\v\n"},
      // Letter case of sections and keys.
      {"case-upper.ini",
       "[DEFAULTVALUES]\nVOLUME=4\nSPEED=5\nVOICENAME=Upper\n[GENERAL]\nUSEINTERNALVOICES=1\n"
       "WORDSCAPACITY=7\n"},
      {"case-lower.ini",
       "[defaultvalues]\nvolume=4\nspeed=5\nvoicename=lower\n[general]\nuseinternalvoices=1\n"},
      {"case-mixed.ini", "[dEfAuLtVaLuEs]\nvOlUmE=9\nLaNgUaGe=MiXeD\n[gEnErAl]\nmAxInDeXdIfF=3\n"},
      // Sections and keys that repeat.
      {"repeat-sections.ini",
       "[DefaultValues]\nVolume=1\n[General]\nVolumeIncrease=2\n[DefaultValues]\nVolume=3\n"
       "Speed=4\nVoiceName=Later\n[General]\nPitchIncrease=5\nVolumeIncrease=6\n"},
      {"repeat-sections-case.ini",
       "[DefaultValues]\nVolume=1\n[defaultvalues]\nSpeed=2\n[DEFAULTVALUES]\nPitch=3\n"},
      {"repeat-sections-blanks.ini", "[DefaultValues]\nVolume=1\n[ DefaultValues ]\nSpeed=2\n"},
      {"repeat-sections-first-empty.ini",
       "[DefaultValues]\n[General]\nVolumeIncrease=3\n[DefaultValues]\nVolume=5\n"},
      {"repeat-sections-adjacent.ini", "[General]\n[General]\nWordsForceSpeak=6\n"},
      {"repeat-keys.ini",
       "[DefaultValues]\nVolume=1\nVolume=2\nVOLUME=3\nVoiceName=first\nvoicename=second\n"
       "[General]\nUseInternalVoices=1\nUseInternalVoices=0\n"},
      {"repeat-keys-empty-first.ini",
       "[DefaultValues]\nVolume=\nVolume=5\nVoiceName=\nVoiceName=x\n[General]\n"
       "UseInternalVoices=\nUseInternalVoices=1\n"},
      {"repeat-keys-no-equals-first.ini",
       "[DefaultValues]\nVolume\nVolume=5\nVoiceName\nVoiceName=x\nSpeed =\nSpeed=3\n[General]"
       "\nUseInternalVoices\nUseInternalVoices=1\n"},
      {"repeat-keys-blanks.ini", "[DefaultValues]\n Volume =1\nVolume=2\n\tVoiceName\t=a\n"},
      // Keys before any section, and odd section names.
      {"before-section.ini",
       "Volume=9\nVoiceName=Early\nUseInternalVoices=1\n[DefaultValues]\nSpeed=1\n"},
      {"no-section.ini", "Volume=9\nSpeed=8\nVoiceName=Nowhere\nUseInternalVoices=1\n"},
      {"section-empty-name.ini", "[]\nVolume=4\n[ ]\nSpeed=5\n[DefaultValues]\nPitch=2"},
      {"section-header-junk.ini",
       "[DefaultValues] junk\nVolume=1\n[General]x=2\nPitchIncrease=3\n[General]\nSpeedIncrease=4"},
      {"section-header-unclosed.ini",
       "[DefaultValues\nVolume=1\n[DefaultValues]\nSpeed=2\n[General\nWordsCapacity=3\n[General]"
       "\nWordsForceSpeak=4\n"},
      {"section-header-double.ini", "[[DefaultValues]]\nVolume=1\n[DefaultValues]]\nSpeed=2\n"},
      {"section-header-inner-bracket.ini",
       "[Default]Values]\nVolume=1\n[DefaultValues]x]\nSpeed=2\n[DefaultValues]\nPitch=3\n"},
      {"section-header-not-first.ini", "x[DefaultValues]\nVolume=1\n[DefaultValues]\nSpeed=2\n"},
      {"section-header-line-break.ini", "[Default\rValues]\nVolume=1\n[DefaultValues]\nSpeed=2"},
      {"section-header-equals.ini", "[DefaultValues=1]\nVolume=1\n[DefaultValues]\n[General=2\n"},
      {"section-only-general.ini", "[General]\nMinWordsInClause=30\nUseInternalVoices=1\n"},
      {"section-only-header.ini", "[DefaultValues]\n"},
      // Comment lines.
      {"comments.ini",
       "[DefaultValues]\n;Volume=3\n#Speed=4\n; [General]\nPitch=5 ; note\n//Punctuation=6\n"
       "REM Language=x\nVoiceName=Anna # not a comment\n[General] ; c\nMinWordsInClause=7\n"
       "# comment\n;UseInternalVoices=1\n"},
      {"comments-sections.ini",
       ";[DefaultValues]\nVolume=1\n#[General]\n[General]\nSpeedIncrease=2\n;[DefaultValues]\n"
       "Speed=3\n"},
      {"comments-indented.ini", "[DefaultValues]\n  ;Volume=3\n\t#Speed=4\nPitch=5\n"},
      // Values: empty, separators, NUL bytes.
      {"values-empty.ini",
       "[DefaultValues]\nVolume=\nSpeed= \nPitch=\t\nVoiceName=\nLanguage=  \n[General]\n"
       "UseInternalVoices=\nWordsCapacity=\r\n"},
      {"values-no-equals.ini",
       "[DefaultValues]\nVolume\nSpeed 5\nPitch\t6\nVoiceName\nLanguage English\n[General]\n"
       "UseInternalVoices\n"},
      {"values-equals.ini",
       "[DefaultValues]\nVolume==5\nSpeed= =6\nPitch=7=8\nVoiceName==x\nLanguage=a=b\n=9\n"
       "=Punctuation=3\n"},
      {"values-nul.ini",
       "[DefaultValues]\nVol\0ume=1\nVolume\0=2\nSpeed=3\0 4\nPitch=\0"
       "5\nVoiceName=ab\0cd\nLanguage= \0x\n[Gen\0eral]\nVolumeIncrease=2\n[General]\n"
       "PitchIncrease=3\0\n"s},
      {"values-nul-file.ini", std::string(64, '\0') + "\n[DefaultValues]\nVolume=4\n"},
      // Byte-order marks and encodings.
      {"mark-utf8.ini", "\xef\xbb\xbf" + lf},
      {"mark-utf8-keys-first.ini", "\xef\xbb\xbfVolume=3\n[DefaultValues]\nSpeed=4\n"},
      {"mark-utf8-partial.ini", "\xef\xbb[DefaultValues]\nVolume=3\n"},
      {"mark-utf8-twice.ini", "\xef\xbb\xbf\xef\xbb\xbf[DefaultValues]\nVolume=3\n"},
      {"mark-utf8-only.ini", "\xef\xbb\xbf"},
      {"mark-utf16le.ini", Utf16(crlf, false, true)},
      {"mark-utf16be.ini", Utf16(crlf, true, true)},
      {"mark-utf16le-none.ini", Utf16(crlf, false, false)},
      {"mark-utf16le-only.ini", "\xff\xfe"},
      {"mark-utf16le-odd-length.ini", Utf16(crlf, false, true) + "x"},
      {"mark-utf16le-high.ini", Utf16(u"[DefaultValues]\r\nVoiceName=\u00e4\u00f6 \u20ac \u4e2d "
                                      u"\U0001F600 \xd800x\r\nLanguage=\u0080\u009f\u00ff\r\n"
                                      u"Volume=\uff15\r\n[General]\r\nWordsForceSpea\u212a=3\r\n"
                                      u"MinWordsInClau\u017fe=4\r\nUseInternalVo\u0131ces=1\r\n",
                                      false, true)},
      {"mark-utf16be-high.ini", Utf16(u"[DefaultValues]\nVoiceName=\u00c4\u00e9\u0153\u2122\n"
                                      u"[General]\nWordsCapacity=\u0661\u0662\n",
                                      true, true)},
      {"mark-utf8-high.ini",
       "\xef\xbb\xbf[DefaultValues]\nVoiceName=\xc3\xa4\xc3\xb6 \xe2\x82\xac \xe4\xb8\xad "
       "\xf0\x9f\x98\x80\nLanguage=\xc2\x80\xc2\x9f\xc3\xbf\nVolume=\xef\xbc\x95\n[General]\n"
       "WordsForceSpea\xe2\x84\xaa=3\nMinWordsInClau\xc5\xbf"
       "e=4\nUseInternalVo\xc4\xb1"
       "ces=1\n"},
      {"mark-utf8-invalid.ini",
       "\xef\xbb\xbf[DefaultValues]\nVoiceName=a\xff"
       "b\xc3 c\xc0\xaf"
       "d\xed\xa0\x80"
       "e\nLanguage=\xe4\xb8\nVolume=5\n"},
      // Bytes above 0x7F in names and values.
      {"high-bytes.ini",
       "[DefaultValues]\nVoiceName=\xc4nne \xe9\x80\x81\x9f\xff\nLanguage=\xa0x\xa0\nVolume=\xb2"
       "\n[DefaultValues\xa0]\nSpeed=3\n[General\xc4]\nPitchIncrease=4\n"},
      {"high-bytes-names.ini", "[DefaultValues]\nVolume\xa0=5\n\xa0Speed=6\n"},
      // Nothing to read.
      {"empty.ini", ""},
      {"blank-only.ini", " \t\n\r\n\n"},
      // Long lines, long names, long values, many lines.
      {"long-comment.ini", filler + "[DefaultValues]\nVolume=3\n" + filler + "Speed=4\n"},
      {"long-line-no-equals.ini", "[DefaultValues]\n" + std::string(kLong, 'n') + "\nVolume=2\n"},
      {"long-key.ini", "[DefaultValues]\n" + std::string(kLong, 'K') + "=1\nVolume=2\nVolume" +
                           std::string(kLong, 'e') + "=3\nSpeed=4\n"},
      {"long-key-blanks.ini", "[DefaultValues]\nVolume" + std::string(kLong, ' ') + "=3\n" +
                                  std::string(kLong, '\t') + "Speed=4\n"},
      {"long-values.ini", "[DefaultValues]\nVoiceName=" + Counted(kLong) + "\nLanguage=\"" +
                              Counted(kLong) + "\"\nVolume=" + std::string(kLong, '1') +
                              "\nSpeed=" + std::string(kLong, ' ') + "5" + std::string(kLong, ' ') +
                              "\nPitch=7" + std::string(kLong, 'x') + "\n"},
      {"long-value-blanks.ini", "[DefaultValues]\nVoiceName=a" + std::string(kLong, ' ') +
                                    "b\nLanguage=" + std::string(kLong, ' ') + "\n"},
      {"long-section.ini", "[" + std::string(kLong, 'S') + "]\nVolume=1\n[DefaultValues" +
                               std::string(kLong, ' ') + "]\nSpeed=2\n[" + std::string(5000, ' ') +
                               "General" + std::string(5000, '\t') + "]\nWordsCapacity=3\n"},
      {"long-piece-joins.ini", ";" + std::string(kPiece - 12, 'c') +
                                   "\n[DefaultValues]\nVoiceName=" + Counted(kPiece) + "\n;" +
                                   std::string(kPiece - 20, 'd') + "\nVolume=12345\n;" +
                                   std::string(kPiece - 1, 'e') + "\nSpeed=6\n"},
      {"long-many-lines.ini", Repeat("[Other]\nVolume=1\n", 5000) + "[DefaultValues]\nVolume=2\n" +
                                  Repeat("x=1\n", 5000) + "Speed=3\n"},
      {"long-file.ini", Repeat(";" + std::string(1000, 'f') + "\n", 200) + lf},
  };
  files.insert(files.end(), shapes.begin(), shapes.end());
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
  }
  return written && closed;
}

}  // namespace

bool WriteCorpus(const std::string& dir, CorpusCounts& counts) {
  const std::filesystem::path root(dir);
  std::error_code error;
  std::filesystem::remove_all(root, error);
  if (!std::filesystem::create_directories(root, error)) {
    std::fprintf(stderr, "cannot make %s\n", dir.c_str());
    return false;
  }
  std::vector<File> files;
  AddValueFiles(files);
  AddShapeFiles(files);
  AddUnitFiles(files);
  AddMalformedFiles(files);

  std::string list;
  for (const File& file : files) {
    if (!WriteFile(root / file.name, file.bytes)) {
      return false;
    }
    list += file.name + "\n";
  }
  // Paths where no ordinary file stands, and paths with "." and ".." in them.
  const char* folder = "folder.ini";
  if (!std::filesystem::create_directory(root / folder, error)) {
    std::fprintf(stderr, "cannot make %s/%s\n", dir.c_str(), folder);
    return false;
  }
  const std::vector<std::string> others = {
      "missing.ini",
      folder,
      "no-such-folder/settings.ini",
      "lines-lf.ini/settings.ini",
      "folder.ini/../lines-crlf.ini",
      "./blanks-around.ini",
  };
  for (const std::string& other : others) {
    list += other + "\n";
  }
  counts.files = files.size();
  counts.paths = files.size() + others.size();
  return WriteFile(root / kListName, list);
}

}  // namespace profiletest
