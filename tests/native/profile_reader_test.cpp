// The POSIX private-profile reader: the answers Windows' GetPrivateProfileIntA and
// GetPrivateProfileStringA give for the same files (as checked under Wine), for ANSI, UTF-8 and
// UTF-16 files; a list of reads answered from one read of the file as each read on its own; and
// nothing read of a file above the size bound or of what is not a regular file.
#include "posix/profile_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "posix/windows_1252.h"
#include "temp_folder.h"

namespace {

using namespace std::string_literals;
using vz::posix::ReadProfileInt;
using vz::posix::ReadProfileString;

constexpr uint32_t kFallback = 777;
constexpr size_t kLong = 70000;  // past 64 KiB
constexpr char kGuardByte = '\x5A';
constexpr size_t kGuardLength = 32;

// Shows control and high bytes of a text as \xHH, for failure messages.
std::string Shown(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown.size() > 80 ? shown.substr(0, 80) + "...(" + std::to_string(text.size()) + ")"
                           : shown;
}

// Reads a text into a buffer of exactly `capacity` bytes followed by guard bytes. Fails the test
// when a byte past the capacity changes or the text is not NUL-terminated inside the capacity.
std::string ReadText(const std::string& section, const std::string& key,
                     const std::string& fallback, uint32_t capacity, const std::string& path,
                     const std::string& where) {
  std::vector<char> buffer(capacity + kGuardLength, kGuardByte);
  ReadProfileString(section.c_str(), key.c_str(), fallback.c_str(), buffer.data(), capacity,
                    path.c_str());
  for (size_t i = capacity; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kGuardByte) << where << ": byte " << i << " past the capacity written";
  }
  if (capacity == 0) {
    return {};
  }
  size_t length = 0;
  while (length < capacity && buffer[length] != '\0') {
    ++length;
  }
  EXPECT_LT(length, capacity) << where << ": text not terminated";
  return std::string(buffer.data(), length);
}

std::string Row(size_t row) {
  return "row " + std::to_string(row);
}

class ProfileReaderTest : public TempFolderTest {};

// --- integers

struct IntegerRow {
  std::string value;  // as it stands after "k<row>=" in the file
  uint32_t expected;
};

const std::vector<IntegerRow>& IntegerRows() {
  static const std::vector<IntegerRow> rows = {
      {"0", 0},
      {"5", 5},
      {" 7 \t", 7},
      {"+5", 5},
      {"-1", 4294967295u},
      {"-5", 4294967291u},
      {"- 5", 0},
      {"--5", 0},
      {"+-5", 0},
      {"0x10", 16},
      {"0X10", 0},
      {"0xff", 255},
      {"0xFF", 255},
      {"0XFF", 0},
      {"0x", 0},
      {"0x1g", 1},
      {"-0x10", 4294967280u},
      {"+0x10", 16},
      {"0xAbCdEf12", 2882400018u},
      {"0o17", 15},
      {"0O17", 0},
      {"0o8", 0},
      {"017", 17},
      {"0b101", 5},
      {"0B101", 0},
      {"0b102", 2},
      {"12abc", 12},
      {"abc", 0},
      {"1e3", 1},
      {"1.5", 1},
      {"1 2", 1},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"4294967297", 1},
      {"99999999999", 1215752191u},
      {"-4294967295", 1},
      {"2147483648", 2147483648u},
      {"0xffffffff", 4294967295u},
      {"0x100000000", 0},
      // Only the first 29 characters count.
      {std::string(29, '1'), 1729917383u},
      {std::string(30, '1'), 1729917383u},
      {std::string(28, '0') + "1", 1},
      {std::string(29, '0') + "1", 0},
      {"0x" + std::string(26, '0') + "1", 1},
      {"0x" + std::string(27, '0') + "1", 0},
      // Quotes go before the number is read; blanks and control characters inside are skipped.
      {"\"12\"", 12},
      {"'12'", 12},
      {"\"12", 0},
      {"12'", 12},
      {"\" 12\"", 12},
      {"\"\t-3\"", 4294967293u},
      {"' +0x20 '", 32},
      {"\"\"", kFallback},
      {"''", kFallback},
      {"\"" + std::string(27, '0') + "1\"", 1},
      // A quoted text that fills the 30-character read loses its last digit.
      {"\"" + std::string(28, '0') + "1\"", 0},
      {"\x01"
       "5",
       5},
      {"\x7f"
       "5",
       0},
      {"", kFallback},
      {"   ", kFallback},
  };
  return rows;
}

TEST_F(ProfileReaderTest, IntegerValuesReadAsWindowsDoes) {
  const auto& rows = IntegerRows();
  std::string content = "[Numbers]\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    content += "k" + std::to_string(i) + "=" + rows[i].value + "\n";
  }
  const std::string path = Write("numbers.ini", content);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string key = "k" + std::to_string(i);
    EXPECT_EQ(ReadProfileInt("Numbers", key.c_str(), kFallback, path.c_str()), rows[i].expected)
        << Row(i) << ": value '" << Shown(rows[i].value) << "'";
  }
}

TEST_F(ProfileReaderTest, IntegerFallbackIsReturnedUnchanged) {
  const std::string path = Write("a.ini", "[A]\nempty=\nnovalue\n");
  const uint32_t fallbacks[] = {0, 1, 777, 2147483648u, 4294967295u};
  for (size_t i = 0; i < std::size(fallbacks); ++i) {
    EXPECT_EQ(ReadProfileInt("A", "empty", fallbacks[i], path.c_str()), fallbacks[i]) << Row(i);
    EXPECT_EQ(ReadProfileInt("A", "novalue", fallbacks[i], path.c_str()), fallbacks[i]) << Row(i);
    EXPECT_EQ(ReadProfileInt("A", "absent", fallbacks[i], path.c_str()), fallbacks[i]) << Row(i);
    EXPECT_EQ(ReadProfileInt("B", "empty", fallbacks[i], path.c_str()), fallbacks[i]) << Row(i);
  }
}

// --- finding sections and keys

struct LookupRow {
  std::string file;
  std::string section;
  std::string key;
  uint32_t expected;  // kFallback when the key counts as absent
};

TEST_F(ProfileReaderTest, SectionsAndKeysAreFoundAsWindowsFindsThem) {
  const std::vector<LookupRow> rows = {
      // Case and blanks.
      {"[General]\r\nVolume=5\r\n", "General", "Volume", 5},
      {"[General]\r\nVolume=5\r\n", "general", "VOLUME", 5},
      {"[General]\r\nVolume=5\r\n", " General\t", "\tVolume ", 5},
      {"[General]\r\nVolume=5\r\n", "General", "Volume2", kFallback},
      {"[General]\r\nVolume=5\r\n", "Other", "Volume", kFallback},
      {"  [General]  \n  Volume \t=\t 7 \t\n", "General", "Volume", 7},
      {"[My Section]\nmy key=1\n", "my section", "MY KEY", 1},
      {"[My Section]\nmy key=1\n", "My  Section", "my key", kFallback},
      {"[My Section]\nmy key=1\n", "My Section", "my\tkey", kFallback},
      {"[A]\n\vk\f=1\n", "A", "k", 1},
      {"[A]\nk\x1a=1\n", "A", "k", 1},
      {"[A]\n\x01k=1\n", "A", "k", kFallback},
      {"[A]\nx=1\n", "A\r", "\nx", 1},
      {"[\xC4]\nx=1\n", "\xE4", "x", kFallback},  // only ASCII letters fold
      // Section headers.
      {"[ A ]\nx=1\n", "A", "x", 1},
      {"[\tA\v]\nx=1\n", "A", "x", 1},
      {"[A] junk\nx=1\n", "A", "x", 1},
      {"[A]x=2\nz=3\n", "A", "x", kFallback},
      {"[A]x=2\nz=3\n", "A", "z", 3},
      {"[A]x]\nq=1\n", "A]x", "q", 1},
      {"[A]x]\nq=1\n", "A", "q", kFallback},
      {"[a=b]\nq=1\n", "a=b", "q", 1},
      {"[A]\nx=1\n[B\ny=2\n", "A", "y", 2},
      {"[A]\nx=1\n[B\ny=2\n", "B", "y", kFallback},
      {"[A]\n[C=3\n", "A", "[C", 3},
      {"[A]\n[C\n", "A", "[C", kFallback},
      // Only the first section of a name, and in it the first key of a name, counts.
      {"[A]\nx=1\n[B]\ny=2\n[A]\nx=9\nz=3\n", "A", "x", 1},
      {"[A]\nx=1\n[B]\ny=2\n[A]\nx=9\nz=3\n", "A", "z", kFallback},
      {"[A]\nx=1\n[a]\nz=3\n", "a", "z", kFallback},
      {"[A]\nx=1\n[B]\ny=2\n[A]\nx=9\nz=3\n", "B", "y", 2},
      {"[A]\nx=1\nX=2\nx=3\n", "A", "x", 1},
      {"[A]\nx\nx=5\n", "A", "x", kFallback},
      {"[B]\nx=1\n[A]\ny=2\n", "A", "x", kFallback},
      // Entries before the first header form a section whose name is empty.
      {"x=1\n[A]\ny=2\n", "", "x", 1},
      {"x=1\n[A]\ny=2\n", " ", "x", 1},
      {"x=1\n[A]\ny=2\n", "A", "x", kFallback},
      {"x=1\n[A]\ny=2\n", "", "y", kFallback},
      {"[A]\nx=1\n[]\nq=5\n", "", "q", kFallback},
      {"[A]\n=5\n", "A", "", 5},
      // Comment lines are entries like any other.
      {"[A]\n;x=1\nx=2\n", "A", "x", 2},
      {"[A]\n;x=1\nx=2\n", "A", ";x", 1},
      {";[A]\n[A]\nx=1\n", "A", "x", 1},
      {"[A]\nx=5 ; five\n", "A", "x", 5},
      // Line ends.
      {"[A]\nx=42", "A", "x", 42},
      {"[A]\r\nx=1\ny=2\r\nz=3", "A", "z", 3},
      {"[A]\rx=1\r", "A", "x", 1},
      {"[A]\nx=1\r2=5\n", "A", "2", 5},
      {"\n\n \t\n[A]\n\n\nx=1\n\n", "A", "x", 1},
      // A UTF-8 byte-order mark is skipped; a part of one is text.
      {"\xEF\xBB\xBF[A]\nx=1\n", "A", "x", 1},
      {"\xEF\xBB\xBFx=1\n", "", "x", 1},
      {"\xEF\xBB[A]\nx=1\n", "A", "x", kFallback},
      // A NUL byte ends a name where it stands.
      {"[A]\nab\0cd=5\n"s, "A", "ab", 5},
      {"[A]\nab\0cd=5\n"s, "A", "abcd", kFallback},
      {"[A]\nq \0=6\n"s, "A", "q", kFallback},
      {"[A\0B]\nx=1\n"s, "A", "x", 1},
      {"[A\0 ]\nx=1\n"s, "A", "x", 1},
      {"[A \0B]\nx=1\n"s, "A", "x", kFallback},
      {"[A]\n\0abc=5\n"s, "A", "", 5},
      // Empty and missing values.
      {"[A]\nx=\n", "A", "x", kFallback},
      {"[A]\nx=1\n", "A", "x ", 1},
      {"", "A", "x", kFallback},
      {"[A]", "A", "x", kFallback},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string path = Write("lookup" + std::to_string(i) + ".ini", rows[i].file);
    EXPECT_EQ(ReadProfileInt(rows[i].section.c_str(), rows[i].key.c_str(), kFallback, path.c_str()),
              rows[i].expected)
        << Row(i) << ": [" << Shown(rows[i].section) << "] " << Shown(rows[i].key) << " in '"
        << Shown(rows[i].file) << "'";
  }
}

// --- texts

struct TextRow {
  std::string value;  // as it stands after "k<row> = " in the file (a blank follows it)
  uint32_t capacity;
  std::string expected;
};

TEST_F(ProfileReaderTest, TextsAreTrimmedUnquotedAndCut) {
  const std::vector<TextRow> rows = {
      {"Anna", 128, "Anna"},
      {"Bob  Smith", 128, "Bob  Smith"},
      {"a\tb\vc", 128, "a\tb\vc"},
      {"a=b", 128, "a=b"},
      {"=c", 128, "=c"},
      {"abc ;c", 128, "abc ;c"},
      {"\"abc\"", 128, "abc"},
      {"'abc'", 128, "abc"},
      {"\" spaced \"", 128, " spaced "},
      {"\"'x'\"", 128, "'x'"},
      {"\"a\"b\"", 128, "a\"b"},
      {"\"abc'", 128, "\"abc'"},
      {"\"abc", 128, "\"abc"},
      {"abc\"", 128, "abc\""},
      {"a\"b\"", 128, "a\"b\""},
      {"\"", 128, "\""},
      {"'", 128, "'"},
      {"\"\"", 128, ""},
      {"'''", 128, "'"},
      {"abcdef", 1, ""},
      {"abcdef", 2, "a"},
      {"abcdef", 4, "abc"},
      {"abcdef", 6, "abcde"},
      {"abcdef", 7, "abcdef"},
      {"'abc'", 1, ""},
      {"'abc'", 2, "a"},
      {"'abc'", 3, "ab"},
      // Content and closing quote exactly fill the buffer: the last content character goes too.
      {"'abc'", 4, "ab"},
      {"'abc'", 5, "abc"},
      {"'a'", 2, ""},
      {"'a'", 3, "a"},
      {"''", 1, ""},
      {"'abcdef'", 7, "abcde"},
      {"'abcdef'", 8, "abcdef"},
  };
  std::string content = "[Texts]\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    content += "k" + std::to_string(i) + " = " + rows[i].value + " \n";
  }
  const std::string path = Write("texts.ini", content);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string key = "k" + std::to_string(i);
    const std::string where =
        Row(i) + ": '" + Shown(rows[i].value) + "' capacity " + std::to_string(rows[i].capacity);
    EXPECT_EQ(ReadText("Texts", key, "dflt", rows[i].capacity, path, where), rows[i].expected)
        << where;
  }
}

TEST_F(ProfileReaderTest, EmptyValueReadsEmptyButKeyWithoutValueReadsFallback) {
  const std::string path = Write("a.ini", "[A]\nempty=\nblank=  \t\nnovalue\nnul=\0x\n"s);
  const struct {
    const char* key;
    const char* expected;
  } rows[] = {{"empty", ""}, {"blank", ""}, {"novalue", "dflt"}, {"nul", ""}, {"absent", "dflt"}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(ReadText("A", rows[i].key, "dflt", 128, path, Row(i)), rows[i].expected) << Row(i);
  }
}

TEST_F(ProfileReaderTest, NulByteEndsValue) {
  const std::string path = Write("a.ini",
                                 "[A]\nx=1\0"
                                 "2\ny=ab \0 z\nz=\"ab\"\0 \n"s);
  const struct {
    const char* key;
    const char* expected;
  } rows[] = {{"x", "1"}, {"y", "ab "}, {"z", "ab"}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(ReadText("A", rows[i].key, "dflt", 128, path, Row(i)), rows[i].expected) << Row(i);
  }
}

TEST_F(ProfileReaderTest, TwoHundredCharacterTextIsCutTo127) {
  std::string value;
  for (int i = 0; i < 200; ++i) {
    value += static_cast<char>('A' + i % 26);
  }
  const std::string path = Write("a.ini", "[General]\nName=" + value + "\n");
  const struct {
    uint32_t capacity;
    size_t length;
  } rows[] = {{128, 127}, {200, 199}, {201, 200}, {1000, 200}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string text = ReadText("General", "Name", "dflt", rows[i].capacity, path, Row(i));
    EXPECT_EQ(text, value.substr(0, rows[i].length)) << Row(i);
  }
}

TEST_F(ProfileReaderTest, CapacityZeroWritesNothing) {
  const std::string present = Write("a.ini", "[A]\nx=abc\n");
  const std::string paths[] = {present, PathOf("missing.ini"), dir_};
  const char* keys[] = {"x", "absent"};
  for (size_t i = 0; i < std::size(paths); ++i) {
    for (const char* key : keys) {
      ReadText("A", key, "dflt", 0, paths[i], Row(i) + " key " + key);  // checks the guard bytes
    }
  }
}

// --- fallbacks

enum class Place { kPresent, kMissingFile, kMissingFolder, kFolder, kFileAsFolder };

struct FallbackRow {
  Place place;
  std::string fallback;
  uint32_t capacity;
  std::string expected;
};

TEST_F(ProfileReaderTest, FallbackTextFollowsWhereTheFileStands) {
  const std::string present = Write("present.ini", "[A]\nx=1\n");
  const std::vector<FallbackRow> rows = {
      // A readable file without the key, and a missing file in an existing folder: trailing
      // spaces go (all but the first character) and matching quotes go.
      {Place::kPresent, "dflt", 128, "dflt"},
      {Place::kPresent, "", 128, ""},
      {Place::kPresent, "dflt  ", 128, "dflt"},
      {Place::kPresent, "  dflt", 128, "  dflt"},
      {Place::kPresent, "dflt\t", 128, "dflt\t"},
      {Place::kPresent, "   ", 128, " "},
      {Place::kPresent, "\"q\"", 128, "q"},
      {Place::kPresent, "'q' ", 128, "q"},
      {Place::kPresent, "\"q", 128, "\"q"},
      {Place::kPresent, "abcdef", 4, "abc"},
      {Place::kPresent, "'abc'", 4, "ab"},
      {Place::kPresent, "'abc'", 5, "abc"},
      {Place::kPresent, "abc", 1, ""},
      {Place::kMissingFile, "dflt", 128, "dflt"},
      {Place::kMissingFile, "dflt  ", 128, "dflt"},
      {Place::kMissingFile, "\"q\"", 128, "q"},
      {Place::kMissingFile, "abcdef", 4, "abc"},
      // A file that cannot be opened: trailing spaces go, the rest stands as given.
      {Place::kMissingFolder, "dflt", 128, "dflt"},
      {Place::kMissingFolder, "dflt  ", 128, "dflt"},
      {Place::kMissingFolder, "\"q\"", 128, "\"q\""},
      {Place::kFolder, "dflt", 128, "dflt"},
      {Place::kFolder, "\"q\"", 128, "\"q\""},
      {Place::kFolder, "'abc'", 4, "'ab"},
      {Place::kFolder, "abcdef", 4, "abc"},
      {Place::kFileAsFolder, "\"q\"", 128, "\"q\""},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string path;
    switch (rows[i].place) {
      case Place::kPresent:
        path = present;
        break;
      case Place::kMissingFile:
        path = PathOf("missing.ini");
        break;
      case Place::kMissingFolder:
        path = PathOf("no-such-folder/x.ini");
        break;
      case Place::kFolder:
        path = dir_;
        break;
      case Place::kFileAsFolder:
        path = present + "/x.ini";
        break;
    }
    const std::string where = Row(i) + ": fallback '" + Shown(rows[i].fallback) + "' capacity " +
                              std::to_string(rows[i].capacity) + " path " + path;
    EXPECT_EQ(ReadText("A", "absent", rows[i].fallback, rows[i].capacity, path, where),
              rows[i].expected)
        << where;
  }
}

TEST_F(ProfileReaderTest, MissingFileAndFolderGiveFallbacks) {
  const std::string paths[] = {PathOf("missing.ini"), dir_, PathOf("no-such-folder/x.ini"), ""};
  for (size_t i = 0; i < std::size(paths); ++i) {
    EXPECT_EQ(ReadProfileInt("General", "Volume", kFallback, paths[i].c_str()), kFallback)
        << Row(i) << " " << paths[i];
    EXPECT_EQ(ReadProfileInt("General", "Volume", 0, paths[i].c_str()), 0u) << Row(i);
    EXPECT_EQ(ReadText("General", "Name", "Anna", 128, paths[i], Row(i)), "Anna") << Row(i);
  }
}

TEST_F(ProfileReaderTest, NullArgumentsGiveFallback) {
  const std::string path = Write("a.ini", "[A]\nx=5\n");
  char out[16] = "unchanged";
  EXPECT_EQ(ReadProfileInt(nullptr, "x", kFallback, path.c_str()), kFallback);
  EXPECT_EQ(ReadProfileInt("A", nullptr, kFallback, path.c_str()), kFallback);
  EXPECT_EQ(ReadProfileInt("A", "x", kFallback, nullptr), kFallback);
  ReadProfileString("A", "absent", nullptr, out, sizeof out, path.c_str());
  EXPECT_STREQ(out, "");
  ReadProfileString(nullptr, "x", "dflt", out, sizeof out, path.c_str());
  EXPECT_STREQ(out, "dflt");
  ReadProfileString("A", "x", "dflt", out, sizeof out, nullptr);
  EXPECT_STREQ(out, "dflt");
}

// --- encodings

// The UTF-16 bytes of a text of code units, little or big end first, after the byte-order mark.
std::string Utf16File(const std::u16string& units, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

struct EncodedTextRow {
  std::string value;  // UTF-8 bytes, after "v=" in a file that starts with the UTF-8 mark
  std::string expected;
};

TEST_F(ProfileReaderTest, Utf8FileTextsComeBackInWindows1252) {
  const std::vector<EncodedTextRow> rows = {
      {"Espa\xC3\xB1ol", "Espa\xF1ol"},
      {"Fran\xC3\xA7"
       "ais",
       "Fran\xE7"
       "ais"},
      {"\xE2\x82\xAC 5", "\x80 5"},  // the euro sign has a byte of its own
      {"\xC2\x81", "\x81"},          // as have the five code points the page leaves open
      {"\xC2\x80", "?"},             // ...but not the other C1 controls
      {"\xC4\x8C"
       "esky",
       "Cesky"},                   // a closest form
      {"\xEF\xBC\x95", "5"},       // full-width digit
      {"\xE4\xB8\xAD", "?"},       // no form at all
      {"\xF0\x9F\x98\x80", "??"},  // a surrogate pair is two characters
      {"\xEF\xBC\x82"
       "abc\xEF\xBC\x82",
       "\"abc\""},                               // full-width quotes are no quotes
      {"\xE2\x80\x80 5 \xE2\x80\x80", "  5  "},  // nor are wide spaces blanks
      // Malformed UTF-8: one "?" per broken piece, the breaking byte read afresh.
      {"a\xFF"
       "b",
       "a?b"},
      {"\xC3 x", "? x"},
      {"\xC0\xAF", "??"},
      {"\xC1\xBF", "??"},
      {"\xE0\x80\xAF", "??"},
      {"\xED\xA0\x80", "??"},
      {"\xF0\x80\x80\x80", "???"},
      {"\xF4\x90\x80\x80", "???"},
      {"\xF5\x80\x80\x80", "????"},
      {"\xE4\x41\x42", "?AB"},
      {"\xF0\xC3\xA4\x80", "?\xE4?"},
      {"\xE4\xB8"
       "x",
       "?x"},
  };
  std::string content = "\xEF\xBB\xBF[A]\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    content += "k" + std::to_string(i) + "=" + rows[i].value + "\n";
  }
  const std::string path = Write("utf8.ini", content);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string where = Row(i) + ": '" + Shown(rows[i].value) + "'";
    EXPECT_EQ(ReadText("A", "k" + std::to_string(i), "dflt", 128, path, where), rows[i].expected)
        << where;
  }
}

TEST_F(ProfileReaderTest, Utf8FileIntegersAreReadFromTheCharacters) {
  const std::string path = Write("utf8.ini",
                                 "\xEF\xBB\xBF[A]\nfull=\xEF\xBC\x95\nwide=\xE2\x80\x80"
                                 "5\nminus=\xEF\xBC\x8D"
                                 "5\nplain=-5\n");
  const struct {
    const char* key;
    uint32_t expected;
  } rows[] = {{"full", 0}, {"wide", 0}, {"minus", 0}, {"plain", 4294967291u}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(ReadProfileInt("A", rows[i].key, kFallback, path.c_str()), rows[i].expected)
        << Row(i) << " " << rows[i].key;
  }
}

TEST_F(ProfileReaderTest, Utf8SequenceCutShortByTheEndIsOneCharacter) {
  const std::string endings[] = {"\xE4", "\xE4\xB8", "\xE4\x41", "\xF0\x41\x42", "\xE4\r"};
  for (size_t i = 0; i < std::size(endings); ++i) {
    const std::string path =
        Write("cut" + std::to_string(i) + ".ini", "\xEF\xBB\xBF[A]\nv=1" + endings[i]);
    EXPECT_EQ(ReadText("A", "v", "dflt", 128, path, Row(i)), "1?") << Row(i);
    EXPECT_EQ(ReadProfileInt("A", "v", kFallback, path.c_str()), 1u) << Row(i);
  }
}

TEST_F(ProfileReaderTest, Utf16FilesReadInEitherByteOrder) {
  const std::u16string text =
      u"[Gen\u00E9ral]\r\nVoiceName = \u00C4nne \u20AC\u4E2D \r\nVolume=12\r\nEmpty=\r\n"
      u"Nul=ab\u0000cd\r\n[A]\r\nq='\uFF02x\uFF02'\r\n"s;
  struct {
    std::string section;
    std::string key;
    std::string expected;
  } const rows[] = {
      {"Gen\xE9ral", "VoiceName", "\xC4nne \x80?"},
      {"GEN\xE9RAL", "voicename", "\xC4nne \x80?"},  // ASCII letters fold
      {"Gen\xC9ral", "VoiceName", "dflt"},           // others compare exactly
      {"Gen\xE9ral", "Volume", "12"},
      {"Gen\xE9ral", "Empty", ""},
      {"Gen\xE9ral", "Nul", "ab"},
      {"A", "q", "\"x\""},
      {"A", "absent", "dflt"},
  };
  for (bool bigEndian : {false, true}) {
    for (bool oddByte : {false, true}) {
      std::string bytes = Utf16File(text, bigEndian);
      if (oddByte) {
        bytes += "z";  // half a code unit at the end: dropped
      }
      const std::string path = Write("utf16.ini", bytes);
      for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string where = Row(i) + (bigEndian ? " big" : " little") +
                                  (oddByte ? " odd" : "") + " [" + Shown(rows[i].section) + "] " +
                                  rows[i].key;
        EXPECT_EQ(ReadText(rows[i].section, rows[i].key, "dflt", 128, path, where),
                  rows[i].expected)
            << where;
      }
      EXPECT_EQ(ReadProfileInt("Gen\xE9ral", "Volume", kFallback, path.c_str()), 12u);
    }
  }
}

TEST_F(ProfileReaderTest, MarksDecideTheEncodingOnlyAtTheStart) {
  const std::u16string lines = u"[A]\r\nx=\u00E9\r\n";
  const struct {
    std::string bytes;
    std::string expected;
  } rows[] = {
      {"\xEF\xBB\xBF[A]\nx=\xC3\xA9\n", "\xE9"},       // UTF-8
      {"[A]\nx=\xC3\xA9\n", "\xC3\xA9"},               // ANSI: bytes as they stand
      {"\n\xEF\xBB\xBF[A]\nx=1\n", "dflt"},            // a mark later is text
      {"\xEF\xBB\xBF\xEF\xBB\xBF[A]\nx=1\n", "dflt"},  // a second mark too
      {Utf16File(lines, false), "\xE9"},
      {Utf16File(lines, true), "\xE9"},
      {"\xFF\xFE", "dflt"},
      {"\xFF", "dflt"},
      {"\xFE\xFF\x00", "dflt"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string path = Write("mark" + std::to_string(i) + ".ini", rows[i].bytes);
    EXPECT_EQ(ReadText("A", "x", "dflt", 128, path, Row(i)), rows[i].expected) << Row(i);
  }
}

TEST(Windows1252, EveryByteComesBackAsItself) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<uint8_t>(byte);
    EXPECT_EQ(vz::posix::windows1252::ByteOf(vz::posix::windows1252::UnitOf(b)), b) << byte;
  }
}

// --- paths

TEST_F(ProfileReaderTest, PathWithoutFolderIsRelativeToCurrentFolder) {
  ASSERT_TRUE(std::filesystem::create_directory(PathOf("sub")));
  Write("here.ini", "[A]\nx=1\n");
  Write("sub/there.ini", "[A]\nx=2\n");
  std::error_code error;
  const std::filesystem::path previous = std::filesystem::current_path(error);
  ASSERT_FALSE(error);
  std::filesystem::current_path(dir_, error);
  ASSERT_FALSE(error);
  const struct {
    const char* path;
    uint32_t expected;
  } rows[] = {{"here.ini", 1}, {"./here.ini", 1}, {"sub/there.ini", 2}, {"there.ini", kFallback}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(ReadProfileInt("A", "x", kFallback, rows[i].path), rows[i].expected)
        << Row(i) << " " << rows[i].path;
  }
  std::filesystem::current_path(previous, error);
  EXPECT_FALSE(error);
}

// --- long lines

TEST_F(ProfileReaderTest, LongLinesLoseNothing) {
  const std::string longKey(kLong, 'K');
  const std::string longSection(kLong, 'S');
  const std::string blanks(kLong, ' ');
  const std::string value = std::string(kLong, 'v') + "E";
  const std::string path = Write(
      "long.ini", "[" + longSection + "]\nx=1\n[A]\n;" + std::string(kLong, 'c') + "\n" +
                      std::string(kLong, 'n') + "\n" + longKey + "=9\nVolume" +
                      std::string(kLong, 'e') + "=1\nVolume=2\nb=" + blanks + "5" + blanks + "\n" +
                      blanks + "k" + std::string(kLong, '\t') + "=4\ni=" + std::string(kLong, '1') +
                      "\nv=" + value + "\nq=\"" + value + "\"\ngap=a" + blanks + "b\nlast=3\n");
  const struct {
    std::string section;
    std::string key;
    uint32_t expected;
  } numbers[] = {
      {longSection, "x", 1},
      {longSection.substr(1), "x", kFallback},
      {"A", longKey, 9},
      {"A", longKey.substr(1), kFallback},
      {"A", longKey + "K", kFallback},
      {"A", "Volume", 2},
      {"A", "b", 5},
      {"A", "k", 4},
      {"A", "i", 1729917383u},
      {"A", "last", 3},
  };
  for (size_t i = 0; i < std::size(numbers); ++i) {
    EXPECT_EQ(
        ReadProfileInt(numbers[i].section.c_str(), numbers[i].key.c_str(), kFallback, path.c_str()),
        numbers[i].expected)
        << Row(i) << ": [" << Shown(numbers[i].section) << "] " << Shown(numbers[i].key);
  }
  const struct {
    const char* key;
    uint32_t capacity;
    std::string expected;
  } texts[] = {
      {"v", 128, value.substr(0, 127)},         {"v", kLong + 2, value},
      {"v", kLong + 1, value.substr(0, kLong)}, {"q", kLong + 3, value},
      {"q", kLong + 2, value.substr(0, kLong)},  // content and closing quote fill the buffer
      {"q", 50, value.substr(0, 49)},           {"gap", 10, "a" + blanks.substr(0, 8)},
      {"gap", kLong + 3, "a" + blanks + "b"},   {"b", 128, "5"},
  };
  for (size_t i = 0; i < std::size(texts); ++i) {
    const std::string where =
        Row(i) + ": key " + texts[i].key + " capacity " + std::to_string(texts[i].capacity);
    EXPECT_EQ(ReadText("A", texts[i].key, "dflt", texts[i].capacity, path, where),
              texts[i].expected)
        << where;
  }
}

// --- one read of the file for a list of reads

using vz::platform::ProfileRead;
using vz::platform::ProfileValue;
using vz::posix::kMaxProfileSize;
using vz::posix::ReadProfileBytes;
using vz::posix::ReadProfileFile;

// The bytes the reader took from files, counted through its read call.
uint64_t gBytesRead = 0;
int gReadCalls = 0;

ssize_t CountingRead(int fd, void* buffer, size_t size) {
  ++gReadCalls;
  const ssize_t got = read(fd, buffer, size);
  if (got > 0) {
    gBytesRead += static_cast<uint64_t>(got);
  }
  return got;
}

// A list of reads with a buffer of its own for each text, filled with the guard byte.
class ReadList {
 public:
  void Int(const std::string& section, const std::string& key, uint32_t fallback) {
    Add(section, key, ProfileValue::kInteger, fallback, "", 0);
  }
  void Text(const std::string& section, const std::string& key, const std::string& fallback,
            uint32_t capacity) {
    Add(section, key, ProfileValue::kText, 0, fallback, capacity);
  }

  // The list, its pointers made afresh and its answers cleared.
  std::vector<ProfileRead>& Reads() {
    reads_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      e.buffer.assign(e.capacity + kGuardLength, kGuardByte);
      reads_.push_back({e.section.c_str(), e.key.c_str(), e.value, e.fallback,
                        e.fallbackText.c_str(), e.capacity > 0 ? e.buffer.data() : nullptr,
                        e.capacity, 0xCCCCCCCCu});
    }
    return reads_;
  }

  // Each read's answer as text: the number, or the text up to its NUL; the guard checked.
  std::vector<std::string> Answers() const {
    std::vector<std::string> answers;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.value == ProfileValue::kInteger) {
        answers.push_back(std::to_string(reads_[i].number));
        continue;
      }
      for (size_t g = e.capacity; g < e.buffer.size(); ++g) {
        EXPECT_EQ(e.buffer[g], kGuardByte) << Row(i) << ": byte " << g << " past the capacity";
      }
      answers.push_back(std::string(e.buffer.data(), strnlen(e.buffer.data(), e.capacity)));
    }
    return answers;
  }

  // The same reads asked one at a time.
  std::vector<std::string> AnswersOneByOne(const std::string& path) const {
    std::vector<std::string> answers;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (e.value == ProfileValue::kInteger) {
        answers.push_back(std::to_string(
            ReadProfileInt(e.section.c_str(), e.key.c_str(), e.fallback, path.c_str())));
      } else {
        answers.push_back(ReadText(e.section, e.key, e.fallbackText, e.capacity, path, Row(i)));
      }
    }
    return answers;
  }

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string section;
    std::string key;
    ProfileValue value;
    uint32_t fallback;
    std::string fallbackText;
    uint32_t capacity;
    std::vector<char> buffer;
  };

  void Add(const std::string& section, const std::string& key, ProfileValue value,
           uint32_t fallback, const std::string& fallbackText, uint32_t capacity) {
    entries_.push_back({section, key, value, fallback, fallbackText, capacity, {}});
  }

  std::vector<Entry> entries_;
  std::vector<ProfileRead> reads_;
};

// Reads that meet in sections and keys, repeat one another and end early or late in a file.
ReadList MixedReads(size_t count) {
  ReadList list;
  const char* const sections[] = {"A", "B", "a", "Missing", ""};
  const char* const keys[] = {"x", "y", "Name", "q", "none", "X"};
  for (size_t i = 0; i < count; ++i) {
    const std::string section = sections[i % std::size(sections)];
    const std::string key = keys[(i / 2) % std::size(keys)];
    if (i % 3 == 1) {
      list.Text(section, key, i % 2 ? "'dflt' " : "dflt", static_cast<uint32_t>(4 + i % 9));
    } else {
      list.Int(section, key, 1000 + static_cast<uint32_t>(i));
    }
  }
  return list;
}

TEST_F(ProfileReaderTest, AListIsAnsweredFromOneReadOfTheFileAsEachReadOnItsOwn) {
  const std::string files[] = {
      "x=0\n[A]\nx=1\ny=\"quoted\"\nName=  first  \n[B]\nx=2\nName=bee\n[A]\nx=9\nq=last\n",
      "[a]\r\nX=7\r\nName\r\nName=later\r\n[B]\r\n[A]\r\ny=0x10\r\n",
      "\xEF\xBB\xBF[B]\nq=\xC3\xA9t\xC3\xA9\n[A]\nx=-3\n",
      Utf16File(u"[A]\r\nName=\u00C5sa\r\nx=12\r\n[B]\r\ny=5\r\n", false),
      std::string(5000, ';') + "\n[A]\nName=" + std::string(300, 'n') + "\n[B]\nx=4",
      "",
  };
  for (size_t count : {size_t{17}, size_t{19}, size_t{45}}) {
    for (size_t f = 0; f < std::size(files); ++f) {
      const std::string where =
          "file " + std::to_string(f) + ", " + std::to_string(count) + " reads";
      const std::string path = Write("list" + std::to_string(f) + ".ini", files[f]);
      ReadList list = MixedReads(count);
      const std::vector<std::string> expected = list.AnswersOneByOne(path);

      gBytesRead = 0;
      std::vector<ProfileRead>& reads = list.Reads();
      ReadProfileFile(path.c_str(), reads.data(), static_cast<uint32_t>(reads.size()),
                      &CountingRead);
      EXPECT_EQ(list.Answers(), expected) << where;
      // The file is read once for the whole list, however long.
      EXPECT_EQ(gBytesRead, files[f].size()) << where;

      std::vector<ProfileRead>& again = list.Reads();
      ReadProfileBytes(reinterpret_cast<const uint8_t*>(files[f].data()), files[f].size(),
                       again.data(), static_cast<uint32_t>(again.size()));
      EXPECT_EQ(list.Answers(), expected) << where << ", from memory";
    }
  }
}

// The bytes of a file in pieces of gPieceSize at most, so that lines, values and characters are
// cut at every place.
size_t gPieceSize = 1;

ssize_t ReadInPieces(int fd, void* buffer, size_t size) {
  return read(fd, buffer, size < gPieceSize ? size : gPieceSize);
}

TEST_F(ProfileReaderTest, AFileReadAFewBytesAtATimeAnswersAsReadWhole) {
  const std::string files[] = {
      "Name= a  b c \t\nx=0\n[A]\nx=1\ny=\"quoted\"\nName=  first  last \t\n[B]\nx=2\n"
      "Name=b  e  e \n[A]\nq=last",
      "[a]\r\nX=7\r\nName\r\n[Other]\r\nName=skipped\r\n[B]\r\n[A]\r\ny=0x10\r\nName=a\0b\r\n",
      // UTF-8: characters of two to four bytes, and sequences that a line end or the file's end
      // breaks, on lines that are read and on lines that are passed over.
      "\xEF\xBB\xBF[B]\nq=\xC3\xA9t\xC3\xA9\nzz\xE2\x82\n[A]\nnone=\xE2\x82\nName=\xE2\x82\xAC "
      "\xF0\x9F\x98\x80 \nx=-3\ny=\xC3",
      Utf16File(u"[A]\r\nName=\u00C5sa\r\nx=12\r\n[B]\r\ny=5\r\n", false),
      std::string(300, ';') + "\n[A]\nName=" + std::string(300, 'n') + "\n[B]\nx=4",
  };
  for (size_t f = 0; f < std::size(files); ++f) {
    const std::string path = Write("pieces" + std::to_string(f) + ".ini", files[f]);
    ReadList list = MixedReads(19);
    const std::vector<std::string> expected = list.AnswersOneByOne(path);
    for (const size_t piece : {1, 2, 3, 5, 7}) {
      gPieceSize = piece;
      std::vector<ProfileRead>& reads = list.Reads();
      ReadProfileFile(path.c_str(), reads.data(), static_cast<uint32_t>(reads.size()),
                      &ReadInPieces);
      EXPECT_EQ(list.Answers(), expected) << "file " << f << " in pieces of " << piece;
    }
  }
}

TEST_F(ProfileReaderTest, AListOverAPathThatIsNoFileGivesEveryFallback) {
  ASSERT_TRUE(std::filesystem::create_directory(PathOf("folder")));
  const std::string paths[] = {PathOf("missing.ini"), PathOf("folder"),
                               PathOf("no-such-folder/x.ini")};
  for (size_t p = 0; p < std::size(paths); ++p) {
    ReadList list = MixedReads(17);
    const std::vector<std::string> expected = list.AnswersOneByOne(paths[p]);
    std::vector<ProfileRead>& reads = list.Reads();
    ReadProfileFile(paths[p].c_str(), reads.data(), static_cast<uint32_t>(reads.size()),
                    &CountingRead);
    EXPECT_EQ(list.Answers(), expected) << paths[p];
  }
  // No path at all: the fallbacks as given.
  ReadList list;
  list.Int("A", "x", 5);
  list.Text("A", "x", "'quoted'  ", 16);
  std::vector<ProfileRead>& reads = list.Reads();
  ReadProfileFile(nullptr, reads.data(), 2, &CountingRead);
  EXPECT_EQ(list.Answers(), (std::vector<std::string>{"5", "'quoted'"}));
}

// --- the size bound, and what is not a regular file

// What a read of "[A] x" gives when the file counts as absent: the fallbacks, the text's kept as
// given (a file that cannot be read does not unquote it).
const std::vector<std::string> kAbsent = {"4", "'absent'"};

ReadList AbsentProbe() {
  ReadList list;
  list.Int("A", "x", 4);
  list.Text("A", "x", "'absent'", 32);
  return list;
}

std::vector<std::string> ReadCounted(ReadList& list, const std::string& path) {
  gBytesRead = 0;
  gReadCalls = 0;
  std::vector<ProfileRead>& reads = list.Reads();
  ReadProfileFile(path.c_str(), reads.data(), static_cast<uint32_t>(reads.size()), &CountingRead);
  return list.Answers();
}

// A file of `size` bytes whose only key is "[A] x=5" at its very end, holes before it.
std::string SparseFile(const std::string& path, uint64_t size) {
  const std::string tail = "\n[A]\nx=5";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size - tail.size())), 0) << path;
  EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
            static_cast<ssize_t>(tail.size()));
  close(fd);
  return path;
}

TEST_F(ProfileReaderTest, AFileAboveTheSizeBoundIsAbsentAndNotRead) {
  const struct {
    uint64_t size;
    bool read;
  } rows[] = {
      {kMaxProfileSize, true},
      {kMaxProfileSize + 1, false},
      {uint64_t{64} << 30, false},  // 64 GiB, sparse
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::string path = SparseFile(PathOf("big" + std::to_string(i) + ".ini"), rows[i].size);
    ReadList list = AbsentProbe();
    const std::vector<std::string> answers = ReadCounted(list, path);
    if (rows[i].read) {
      EXPECT_EQ(answers, (std::vector<std::string>{"5", "5"})) << Row(i);
      EXPECT_EQ(gBytesRead, rows[i].size) << Row(i);
    } else {
      EXPECT_EQ(answers, kAbsent) << Row(i);
      EXPECT_EQ(gBytesRead, 0u) << Row(i);
      EXPECT_EQ(gReadCalls, 0) << Row(i);
    }
  }
  // The same bound for bytes in memory.
  std::string bytes(kMaxProfileSize + 1, ' ');
  bytes.replace(0, 7, "[A]\nx=5");
  ReadList list = AbsentProbe();
  std::vector<ProfileRead>& reads = list.Reads();
  ReadProfileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), reads.data(), 2);
  EXPECT_EQ(list.Answers(), kAbsent);
  std::vector<ProfileRead>& within = list.Reads();
  ReadProfileBytes(reinterpret_cast<const uint8_t*>(bytes.data()), kMaxProfileSize, within.data(),
                   2);
  EXPECT_EQ(list.Answers(), (std::vector<std::string>{"5", "5"}));
}

TEST_F(ProfileReaderTest, WhatIsNotARegularFileIsAbsentAndNotRead) {
  const std::string fifo = PathOf("fifo.ini");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO without a writer would block an open that waits, and /dev/zero never ends.
  const std::string paths[] = {fifo, "/dev/zero", "/dev/null", dir_};
  for (const std::string& path : paths) {
    ReadList list = AbsentProbe();
    EXPECT_EQ(ReadCounted(list, path), kAbsent) << path;
    EXPECT_EQ(gReadCalls, 0) << path;
  }
}

}  // namespace
