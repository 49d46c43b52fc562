// Private-profile reading for POSIX, answering as the Windows calls do.
//
// The reader is written as such readers usually are: the whole file is read (it is bounded at
// kMaxProfileSize) and decoded into UTF-16 code units as Windows decodes it, then one walk over the
// lines of that text splits each into its header name, or its key and value, and hands it to every
// key asked, which takes the value it finds where Windows would find it.
//
// How a file reads:
// - A file that begins with the UTF-8 byte-order mark is UTF-8; one that begins with the UTF-16
//   mark (FF FE or FE FF) is UTF-16 in that byte order; any other file is ANSI text in
//   Windows-1252. Names and values are compared and trimmed as code units; a text read from a
//   UTF-8 or UTF-16 file comes back converted to Windows-1252 (see windows_1252.h), while an
//   integer is read from the code units themselves, so a character outside ASCII is never a
//   digit, sign or blank there. Windows uses the system's ANSI code page where this reader always
//   uses Windows-1252, the page of Western systems.
// - An odd last byte of a UTF-16 file is dropped. (Read under Wine, it makes a character with a
//   byte from past the end of the file, which varies from read to read: there is no answer to
//   match.)
// - Malformed UTF-8 turns into U+FFFD ("?") as Windows decodes it: a byte that starts no sequence
//   is one; a sequence broken by a byte that does not continue it is one for the bytes up to the
//   point where it was found broken (an overlong, surrogate or too-large start is found after its
//   second byte), and the breaking byte is read afresh; a sequence that the end of the file cuts
//   short is one, whatever its bytes.
// - A line ends at LF or CR; the last line needs neither. A line of blanks only is no line.
// - Blanks are space, tab, vertical tab, form feed and Ctrl-Z; they are dropped around names and
//   values. Section and key names compare without regard to ASCII case; other characters compare
//   exactly.
// - A line whose first non-blank is "[" and that holds a "]" is a section header; the name lies
//   between the "[" and the line's last "]", blanks around it dropped, and text after that "]" is
//   ignored. Without a "]" the line is an ordinary entry line.
// - An entry line splits at its first "="; a line without "=" names a key that has no value, which
//   reads as absent. A ";" or "#" line is an entry like any other (no key of the driver starts so).
// - Entries before the first header belong to a section whose name is empty.
// - Only the first section of the wanted name is searched; in it the first key of the wanted name
//   decides, even one without a value.
// - A NUL ends a name or a value where it stands, after the blanks around it are dropped (the rest
//   of the line still counts for the "=" and "]" that split and close it).
// - A value that begins and ends with the same quote (" or '), two characters at least, loses both
//   quotes. When such a value exactly fills the buffer (content length plus the closing quote
//   equals the capacity), its last content character is dropped too, as Windows does.
// - The fallback text loses trailing spaces (all but the first character) and, when the file could
//   be opened or is simply missing from an existing folder, is unquoted the same way as a value.
//   For a folder, a missing folder or an unreadable file it is copied as given.
// - A file larger than kMaxProfileSize, and anything that is not a regular file (a folder, a FIFO,
//   a device), is read as an unreadable file, without a byte read: the file is opened without
//   waiting and its kind and size are checked first. A file that grows past the bound while it is
//   read is read no further and counts as unreadable too.
// - An integer is read from the first 29 characters of the text: leading control characters and
//   blanks skipped, one optional sign, then "0x", "0o" or "0b" (lower case) selects base 16, 8 or
//   2, and digits are taken up to the first character that is not one, modulo 2^32. An empty text
//   gives the fallback.
// - A path without a folder is taken relative to the current folder.
#include "posix/profile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "posix/windows_1252.h"

namespace vz::posix {
namespace {

using Unit = char16_t;  // a UTF-16 code unit, as Windows holds the file's text
using Text = std::u16string_view;

constexpr Unit kReplacement = 0xFFFD;  // what malformed UTF-8 decodes to

// The file's bytes and its text. The driver uses no heap and the two are too large for a stack,
// so they are kept here, for one read at a time (the driver has no threads). A file decodes to at
// most one code unit for each of its bytes.
uint8_t gBytes[kMaxProfileSize];
Unit gUnits[kMaxProfileSize];

// --- Decoding

// The number of bytes that follow a first byte of UTF-8; 0 when it starts no sequence.
size_t FollowingBytes(uint8_t first) {
  if (first >= 0xC2 && first <= 0xDF) {
    return 1;
  }
  if (first >= 0xE0 && first <= 0xEF) {
    return 2;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    return 3;
  }
  return 0;
}

// Decodes the UTF-8 character at bytes (left bytes remain) into units at out; returns how many
// bytes it took. A malformed piece is one U+FFFD, and the byte that broke it is left for the next.
size_t DecodeUtf8(const uint8_t* bytes, size_t left, Unit* out, size_t& count) {
  const uint8_t first = bytes[0];
  if (first < 0x80) {
    out[count++] = first;
    return 1;
  }
  const size_t following = FollowingBytes(first);
  if (following == 0) {
    out[count++] = kReplacement;
    return 1;
  }
  if (left <= following) {
    out[count++] = kReplacement;  // cut short by the end of the file: the rest is one character
    return left;
  }
  static constexpr uint8_t kFirstMask[4] = {0, 0x1F, 0x0F, 0x07};
  uint32_t value = first & kFirstMask[following];
  for (size_t i = 1; i <= following; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) {
      out[count++] = kReplacement;
      return i;
    }
    value = (value << 6) | (bytes[i] & 0x3Fu);
    // After the second byte: an overlong form, a surrogate or a point past U+10FFFF is broken.
    const bool broken =
        i == 1 && ((following == 3 && (value < 0x10 || value >= 0x110)) ||
                   (following == 2 && (value < 0x20 || (value >= 0x360 && value < 0x380))));
    if (broken) {
      out[count++] = kReplacement;
      return 2;
    }
  }
  if (value <= 0xFFFF) {
    out[count++] = static_cast<Unit>(value);
  } else {
    out[count++] = static_cast<Unit>(0xD800 | ((value - 0x10000) >> 10));
    out[count++] = static_cast<Unit>(0xDC00 | ((value - 0x10000) & 0x3FF));
  }
  return 1 + following;
}

bool StartsWith(const uint8_t* bytes, size_t size, std::string_view mark) {
  return size >= mark.size() && std::memcmp(bytes, mark.data(), mark.size()) == 0;
}

// The file's text as Windows decodes it (see the top of this file), into units.
Text Decode(const uint8_t* bytes, size_t size, Unit* units) {
  size_t count = 0;
  if (StartsWith(bytes, size, "\xEF\xBB\xBF")) {
    for (size_t i = 3; i < size;) {
      i += DecodeUtf8(bytes + i, size - i, units, count);
    }
  } else if (StartsWith(bytes, size, "\xFF\xFE") || StartsWith(bytes, size, "\xFE\xFF")) {
    const bool little = bytes[0] == 0xFF;
    for (size_t i = 2; i + 1 < size; i += 2) {  // an odd last byte is dropped
      units[count++] = little ? static_cast<Unit>(bytes[i] | (bytes[i + 1] << 8))
                              : static_cast<Unit>((bytes[i] << 8) | bytes[i + 1]);
    }
  } else {
    for (size_t i = 0; i < size; ++i) {
      units[count++] = windows1252::UnitOf(bytes[i]);
    }
  }
  return Text(units, count);
}

// --- Lines and names

bool IsBlank(Unit c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

Text Trim(Text text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// A name or a value as it stands in a line: blanks around it dropped, then cut at a NUL.
Text Clean(Text text) {
  text = Trim(text);
  return text.substr(0, text.find(u'\0'));
}

constexpr Unit FoldCase(Unit c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Unit>(c - 'A' + 'a') : c;
}

// A name asked for, blanks and line ends around it dropped.
std::string_view TrimName(const char* name) {
  std::string_view text(name);
  const auto blank = [](char c) {
    return IsBlank(static_cast<uint8_t>(c)) || c == '\r' || c == '\n';
  };
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Whether a name of the file is the name asked for (its bytes Windows-1252), ASCII case aside.
bool SameName(Text found, std::string_view wanted) {
  if (found.size() != wanted.size()) {
    return false;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    if (FoldCase(found[i]) != FoldCase(windows1252::UnitOf(static_cast<uint8_t>(wanted[i])))) {
      return false;
    }
  }
  return true;
}

// A read as the walk over the lines finds its answer.
struct Search {
  std::string_view section;  // the names asked for, blanks around them dropped
  std::string_view key;
  bool inside;  // in the first section of its name (at first, when that name is empty)
  bool done;    // its answer is known (or it takes no part)
  bool found;   // the key has a value, in value
  Text value;
};

// Walks the file's lines once for all the searches, as Windows finds a key: in the first section
// of its name, at the first key of its name there.
void FindValues(Text text, Search* searches, uint32_t count) {
  while (!text.empty()) {
    const size_t end = text.find_first_of(u"\r\n");
    const Text line = Trim(text.substr(0, end));
    text = end == Text::npos ? Text() : text.substr(end + 1);
    if (line.empty()) {
      continue;
    }
    const size_t close = line.rfind(u']');
    if (line.front() == u'[' && close != Text::npos) {
      const Text name = Clean(line.substr(1, close - 1));
      for (Search* search = searches; search != searches + count; ++search) {
        if (search->inside) {
          search->done = true;  // its section has ended without the key
        } else if (!search->done) {
          search->inside = SameName(name, search->section);
        }
      }
      continue;
    }
    const size_t equals = line.find(u'=');
    const Text key = Clean(line.substr(0, equals));
    for (Search* search = searches; search != searches + count; ++search) {
      if (search->inside && !search->done && SameName(key, search->key)) {
        search->done = true;
        search->found = equals != Text::npos;  // a key without "=" reads as absent
        if (search->found) {
          search->value = Clean(line.substr(equals + 1));
        }
      }
    }
  }
}

// --- Answers

// Writes a text of length characters into out (capacity > 0), cut to the capacity less one and
// ended by a NUL; toByte gives the byte of a character. With unquote, a text in matching quotes
// loses them: the characters after the opening quote are cut to the capacity less one, and when
// they reach or just miss the closing quote the last of them goes too.
template <typename Char, typename ToByte>
void WriteText(const Char* text, size_t length, bool unquote, char* out, uint32_t capacity,
               ToByte toByte) {
  const size_t room = capacity - 1;
  size_t from = 0;
  size_t kept = length < room ? length : room;
  if (unquote && length >= 2 && (text[0] == '"' || text[0] == '\'') &&
      text[length - 1] == text[0]) {
    from = 1;
    kept = length - 1 < room ? length - 1 : room;
    if (length - 1 <= capacity && kept > 0) {
      --kept;
    }
  }
  for (size_t i = 0; i < kept; ++i) {
    out[i] = static_cast<char>(toByte(text[from + i]));
  }
  out[kept] = '\0';
}

// The byte of a file's character in a text, and in the text an integer is read from (ASCII as it
// is, anything else a byte that no number reading takes for a digit, sign or blank).
uint8_t TextByte(Unit c) {
  return windows1252::ByteOf(c);
}
uint8_t IntegerByte(Unit c) {
  return c < 0x80 ? static_cast<uint8_t>(c) : windows1252::kUnmapped;
}

// A fallback text is written as its bytes: a Windows-1252 byte turned into its character and back
// is itself.
constexpr bool AnsiBytesComeBackAsThemselves() {
  for (size_t i = 0; i < 256; ++i) {
    const Unit unit = windows1252::kByteTables.unitOf[i];
    if ((unit < 0x100 ? windows1252::kByteTables.byteOf[unit] : windows1252::SearchByteOf(unit)) !=
        i) {
      return false;
    }
  }
  return true;
}
static_assert(AnsiBytesComeBackAsThemselves(),
              "Windows-1252 bytes must convert back to themselves");

// Characters the integer read looks at.
constexpr uint32_t kIntegerDigits = 29;

// A number as Windows reads it from the (at most 29) characters of its text.
uint32_t ParseInteger(const char* text, uint32_t fallback) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (*p == 0) {
    return fallback;
  }
  while (*p != 0 && *p <= ' ') {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'o' || p[1] == 'b')) {
    base = p[1] == 'x' ? 16 : (p[1] == 'o' ? 8 : 2);
    p += 2;
  }
  uint32_t value = 0;
  for (;; ++p) {
    uint32_t digit = 0;
    if (*p >= '0' && *p <= '9') {
      digit = static_cast<uint32_t>(*p - '0');
    } else if (*p >= 'a' && *p <= 'z') {
      digit = static_cast<uint32_t>(*p - 'a' + 10);
    } else if (*p >= 'A' && *p <= 'Z') {
      digit = static_cast<uint32_t>(*p - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) {
      break;
    }
    value = value * base + digit;  // unsigned: wraps modulo 2^32
  }
  return negative ? 0u - value : value;
}

enum class FileState { kRead, kMissing, kUnreadable };

// Whether a read names its section and key; one that does not is answered as from a file that
// cannot be read.
bool Named(const platform::ProfileRead& read) {
  return read.section != nullptr && read.key != nullptr;
}

// Writes a read's answer from what its search found. A text without a buffer gets nothing.
void Answer(platform::ProfileRead& read, const Search& search, FileState state) {
  if (read.value == platform::ProfileValue::kInteger) {
    char digits[kIntegerDigits + 1];
    if (search.found) {
      WriteText(search.value.data(), search.value.size(), true, digits, sizeof digits, IntegerByte);
    }
    read.number = search.found ? ParseInteger(digits, read.fallback) : read.fallback;
  } else if (read.text == nullptr || read.capacity == 0) {
    return;
  } else if (search.found) {
    WriteText(search.value.data(), search.value.size(), true, read.text, read.capacity, TextByte);
  } else {
    const char* given = read.fallbackText == nullptr ? "" : read.fallbackText;
    size_t length = std::strlen(given);
    while (length > 1 && given[length - 1] == ' ') {
      --length;
    }
    const bool unquote = Named(read) && state != FileState::kUnreadable;
    WriteText(given, length, unquote, read.text, read.capacity, [](char c) { return c; });
  }
}

// Reads searched in one walk over the lines; a longer list takes a walk for each this many. The
// driver asks 17.
constexpr uint32_t kReadsPerWalk = 32;

void AnswerAll(FileState state, const uint8_t* bytes, size_t size, platform::ProfileRead* reads,
               uint32_t count) {
  if (reads == nullptr) {
    return;
  }
  const Text text = state == FileState::kRead ? Decode(bytes, size, gUnits) : Text();
  for (uint32_t first = 0; first < count; first += kReadsPerWalk) {
    const uint32_t walked = count - first < kReadsPerWalk ? count - first : kReadsPerWalk;
    Search searches[kReadsPerWalk] = {};
    for (uint32_t i = 0; i < walked; ++i) {
      const platform::ProfileRead& read = reads[first + i];
      Search& search = searches[i];
      search.done = !Named(read);
      if (!search.done) {
        search.section = TrimName(read.section);
        search.key = TrimName(read.key);
        search.inside = search.section.empty();  // entries before the first header are in ""
      }
    }
    FindValues(text, searches, walked);
    for (uint32_t i = 0; i < walked; ++i) {
      Answer(reads[first + i], searches[i], state);
    }
  }
}

// --- The file

// Whether the folder part of path names an existing folder (a path without one means the current
// folder).
bool FolderExists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    return true;
  }
  const size_t length = static_cast<size_t>(slash - path);
  if (length == 0) {
    return true;  // the root folder
  }
  char folder[PATH_MAX];
  if (length >= sizeof folder) {
    return false;
  }
  std::memcpy(folder, path, length);
  folder[length] = '\0';
  struct stat info;
  return stat(folder, &info) == 0 && S_ISDIR(info.st_mode);
}

bool AboveBound(off_t size) {
  return size < 0 || static_cast<uint64_t>(size) > kMaxProfileSize;
}

// Reads the whole file into gBytes, its size into size. kMissing: no such file in an existing
// folder. A FIFO, a device, a folder and a file above the size bound are kUnreadable, and nothing
// of them is read; the file is opened without waiting, so that opening a FIFO cannot block.
FileState ReadFile(const char* path, ReadCall readCall, size_t& size) {
  size = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return (errno == ENOENT && FolderExists(path)) ? FileState::kMissing : FileState::kUnreadable;
  }
  struct stat info;
  FileState state = FileState::kUnreadable;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && !AboveBound(info.st_size)) {
    state = FileState::kRead;
    while (size < kMaxProfileSize) {
      const ssize_t got = readCall(fd, gBytes + size, kMaxProfileSize - size);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;  // end of file, or a read error taken as the end
      }
      size += static_cast<size_t>(got);
    }
    // At the bound the file is read no further; one that has grown past it since it was opened
    // counts as absent.
    if (size == kMaxProfileSize && (fstat(fd, &info) != 0 || AboveBound(info.st_size))) {
      state = FileState::kUnreadable;
    }
  }
  close(fd);
  return state;
}

}  // namespace

void ReadProfileFile(const char* path, platform::ProfileRead* reads, uint32_t count,
                     ReadCall readCall) {
  size_t size = 0;
  const FileState state = path != nullptr ? ReadFile(path, readCall, size) : FileState::kUnreadable;
  AnswerAll(state, gBytes, size, reads, count);
}

void ReadProfileBytes(const uint8_t* bytes, size_t size, platform::ProfileRead* reads,
                      uint32_t count) {
  const bool readable = (bytes != nullptr || size == 0) && size <= kMaxProfileSize;
  AnswerAll(readable ? FileState::kRead : FileState::kUnreadable, bytes, size, reads, count);
}

uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path) {
  platform::ProfileRead read = {
      section, key, platform::ProfileValue::kInteger, fallback, nullptr, nullptr, 0, 0};
  ReadProfileFile(path, &read, 1, &::read);
  return read.number;
}

// NOLINTNEXTLINE(readability-non-const-parameter): out is written, through the read
void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path) {
  platform::ProfileRead read = {section,  key, platform::ProfileValue::kText, 0, fallback, out,
                                capacity, 0};
  ReadProfileFile(path, &read, 1, &::read);
}

}  // namespace vz::posix
