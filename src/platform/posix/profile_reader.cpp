// Private-profile reading for POSIX, answering as the Windows calls do for ordinary ANSI files.
//
// The file is streamed once, byte by byte, through fixed state: names are compared as they are read
// and the wanted text is written straight into the caller's buffer, so no line length limits what
// is found. The reading stops at the first key of the wanted name in the first section of the
// wanted name, or when that section ends.
//
// How a file reads:
// - A line ends at LF or CR; the last line needs neither. A leading UTF-8 byte-order mark is
//   skipped.
// - Blanks are space, tab, vertical tab, form feed and Ctrl-Z; they are dropped around names and
//   values. Section and key names compare without regard to ASCII case.
// - A line whose first non-blank is "[" and that holds a "]" is a section header; the name lies
//   between the "[" and the line's last "]", blanks around it dropped, and text after that "]" is
//   ignored. Without a "]" the line is an ordinary entry line.
// - An entry line splits at its first "="; a line without "=" names a key that has no value, which
//   reads as absent. A ";" or "#" line is an entry like any other (no key of the driver starts so).
// - Entries before the first header belong to a section whose name is empty.
// - Only the first section of the wanted name is searched; in it the first key of the wanted name
//   decides, even one without a value.
// - A NUL byte ends a name or a value where it stands (the rest of the line still counts for the
//   "=" and "]" that split and close it).
// - A value that begins and ends with the same quote (" or '), two characters at least, loses both
//   quotes. When such a value exactly fills the buffer (content length plus the closing quote
//   equals the capacity), its last content character is dropped too, as Windows does.
// - The fallback text loses trailing spaces (all but the first character) and, when the file could
//   be opened or is simply missing from an existing folder, is unquoted the same way as a value.
//   For a folder, a missing folder or an unreadable file it is copied as given.
// - An integer is read from the first 29 characters of the text: leading control characters and
//   blanks skipped, one optional sign, then "0x", "0o" or "0b" (lower case) selects base 16, 8 or
//   2, and digits are taken up to the first character that is not one, modulo 2^32. An empty text
//   gives the fallback.
// - A path without a folder is taken relative to the current folder.
#include "platform/posix/profile_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

namespace vz::posix {
namespace {

// Characters the integer read looks at: the text read is asked for one more than this.
constexpr uint32_t kIntegerDigits = 29;
constexpr size_t kChunkSize = 4096;
constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == 0x1A;
}

// Blanks that are dropped around the names asked for: the file's blanks and the line ends.
bool IsNameBlank(unsigned char c) {
  return IsBlank(c) || c == '\r' || c == '\n';
}

unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// A name asked for, blanks around it dropped.
struct Wanted {
  const unsigned char* text;
  uint64_t length;
};

Wanted TrimName(const char* name) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  while (*p != 0 && IsNameBlank(*p)) {
    ++p;
  }
  uint64_t length = std::strlen(reinterpret_cast<const char*>(p));
  while (length > 0 && IsNameBlank(p[length - 1])) {
    --length;
  }
  return Wanted{p, length};
}

// Compares a name arriving one character at a time with the wanted one. Blanks after the last
// non-blank so far are held back: they count only if a non-blank follows. A NUL ends the name.
class NameMatcher {
 public:
  void Start(Wanted wanted) {
    wanted_ = wanted;
    kept_ = 0;
    held_ = 0;
    keptDiffers_ = false;
    heldDiffers_ = false;
    ended_ = false;
  }

  void Put(unsigned char c) {
    if (ended_) {
      return;
    }
    if (c == 0) {
      KeepHeld();
      ended_ = true;
      return;
    }
    if (IsBlank(c)) {
      heldDiffers_ = heldDiffers_ || Differs(kept_ + held_, c);
      ++held_;
      return;
    }
    KeepHeld();
    keptDiffers_ = keptDiffers_ || Differs(kept_, c);
    ++kept_;
  }

  // Whether the name read so far, less its trailing blanks, is the wanted one.
  bool Matches() const { return !keptDiffers_ && kept_ == wanted_.length; }

 private:
  bool Differs(uint64_t index, unsigned char c) const {
    return index >= wanted_.length || FoldCase(wanted_.text[index]) != FoldCase(c);
  }

  void KeepHeld() {
    keptDiffers_ = keptDiffers_ || heldDiffers_;
    kept_ += held_;
    held_ = 0;
    heldDiffers_ = false;
  }

  Wanted wanted_{nullptr, 0};
  uint64_t kept_ = 0;
  uint64_t held_ = 0;
  bool keptDiffers_ = false;
  bool heldDiffers_ = false;
  bool ended_ = false;
};

// Builds a text in the caller's buffer as its characters arrive, cut to the capacity less one.
// The first character is kept aside and the rest written from out[0], so that a quoted text needs
// no second pass; an unquoted one is shifted right by one at the end. Held-back blanks are written
// where they would go but count only once a non-blank follows.
class TextBuilder {
 public:
  TextBuilder(char* out, uint32_t capacity) : out_(out), room_(capacity - 1) {}

  void Restart() {
    length_ = 0;
    held_ = 0;
    ended_ = false;
  }

  // blank: whether the character is dropped if nothing but blanks follows it.
  void Put(unsigned char c, bool blank) {
    if (ended_) {
      return;
    }
    if (c == 0) {
      KeepHeld();
      ended_ = true;
      return;
    }
    if (length_ == 0 && held_ == 0) {
      first_ = c;
      last_ = c;
      length_ = 1;
      return;
    }
    const uint64_t index = length_ - 1 + held_;
    if (index < room_) {
      out_[index] = static_cast<char>(c);
    }
    if (blank) {
      ++held_;
      return;
    }
    length_ += held_ + 1;
    held_ = 0;
    last_ = c;
  }

  // Ends the text; a text in matching quotes loses them when unquote is set.
  void Finish(bool unquote) {
    const uint64_t capacity = static_cast<uint64_t>(room_) + 1;
    if (length_ == 0) {
      out_[0] = '\0';
      return;
    }
    const uint64_t rest = length_ - 1;  // characters after the first
    if (unquote && (first_ == '"' || first_ == '\'') && length_ >= 2 && last_ == first_) {
      // The text between the quotes, then the closing quote, cut to the capacity less one; when it
      // all fits, the closing quote (the last character kept) goes.
      uint64_t kept = rest < room_ ? rest : room_;
      if (capacity >= rest && kept > 0) {
        --kept;
      }
      out_[kept] = '\0';
      return;
    }
    const uint64_t total = length_ < room_ ? length_ : room_;
    if (total > 0) {
      std::memmove(out_ + 1, out_, static_cast<size_t>(total - 1));
      out_[0] = static_cast<char>(first_);
    }
    out_[total] = '\0';
  }

 private:
  // A NUL keeps the blanks before it: the text then ends in a blank, which is never a quote.
  void KeepHeld() {
    if (held_ > 0) {
      length_ += held_;
      held_ = 0;
      last_ = ' ';
    }
  }

  char* out_;
  uint32_t room_;
  uint64_t length_ = 0;  // characters kept, the first included
  uint64_t held_ = 0;    // blanks held back after them
  unsigned char first_ = 0;
  unsigned char last_ = 0;
  bool ended_ = false;
};

enum class Found { kNothing, kKeyWithoutValue, kValue };

// Finds section/key in a stream of bytes, writing the value into a TextBuilder.
class Scanner {
 public:
  Scanner(Wanted section, Wanted key, TextBuilder& text)
      : section_(section), key_(key), text_(text), inSection_(section.length == 0) {
    StartLine();
  }

  // Takes one byte of the file; false once the answer is known.
  bool Feed(unsigned char c) {
    if (markSeen_ < sizeof kByteOrderMark) {
      if (c == kByteOrderMark[markSeen_]) {
        ++markSeen_;
        return true;
      }
      // Not a byte-order mark after all: the bytes held so far are text.
      const size_t held = markSeen_;
      markSeen_ = sizeof kByteOrderMark;
      for (size_t i = 0; i < held; ++i) {
        if (!Step(kByteOrderMark[i])) {
          return false;
        }
      }
    }
    return Step(c);
  }

  // Ends the file (and so its last line).
  void Finish() {
    if (markSeen_ > 0 && markSeen_ < sizeof kByteOrderMark) {
      // A file that is only the start of a byte-order mark: those bytes are text.
      const size_t held = markSeen_;
      markSeen_ = sizeof kByteOrderMark;
      for (size_t i = 0; i < held; ++i) {
        if (!Step(kByteOrderMark[i])) {
          return;
        }
      }
    }
    if (!done_) {
      EndLine();
    }
  }

  Found Result() const { return found_; }

 private:
  enum class Entry { kNone, kName, kValueStart, kValue, kIgnored };

  void StartLine() {
    lineStarted_ = false;
    header_ = false;
    headerNameStarted_ = false;
    closed_ = false;
    headerMatchesAtClose_ = false;
    entry_ = Entry::kNone;
  }

  bool Step(unsigned char c) {
    if (c == '\n' || c == '\r') {
      EndLine();
      return !done_;
    }
    if (!lineStarted_) {
      if (IsBlank(c)) {
        return true;
      }
      lineStarted_ = true;
      header_ = c == '[';
      if (header_) {
        headerName_.Start(section_);
      }
      // In the wanted section the line may also be an entry (a "[" line without "]" is one).
      if (inSection_) {
        entry_ = Entry::kName;
        keyName_.Start(key_);
        text_.Restart();
      } else {
        entry_ = Entry::kIgnored;
      }
      StepEntry(c);
      return true;
    }
    if (header_) {
      StepHeader(c);
    }
    StepEntry(c);
    return true;
  }

  void StepHeader(unsigned char c) {
    if (c == ']') {
      closed_ = true;
      headerMatchesAtClose_ = headerName_.Matches();
      headerNameStarted_ = true;
      headerName_.Put(c);  // a later "]" may close the name instead
      return;
    }
    if (!headerNameStarted_ && IsBlank(c)) {
      return;
    }
    headerNameStarted_ = true;
    headerName_.Put(c);
  }

  void StepEntry(unsigned char c) {
    switch (entry_) {
      case Entry::kName:
        if (c == '=') {
          entry_ = keyName_.Matches() ? Entry::kValueStart : Entry::kIgnored;
        } else {
          keyName_.Put(c);
        }
        return;
      case Entry::kValueStart:
        if (IsBlank(c)) {
          return;
        }
        entry_ = Entry::kValue;
        text_.Put(c, false);
        return;
      case Entry::kValue:
        text_.Put(c, IsBlank(c));
        return;
      case Entry::kNone:
      case Entry::kIgnored:
        return;
    }
  }

  void EndLine() {
    if (!lineStarted_) {
      return;
    }
    if (header_ && closed_) {
      if (inSection_) {
        done_ = true;  // the first section of the wanted name has ended without the key
        return;
      }
      inSection_ = headerMatchesAtClose_;
    } else if (entry_ == Entry::kName && keyName_.Matches()) {
      found_ = Found::kKeyWithoutValue;
      done_ = true;
      return;
    } else if (entry_ == Entry::kValueStart || entry_ == Entry::kValue) {
      found_ = Found::kValue;
      done_ = true;
      return;
    }
    StartLine();
  }

  Wanted section_;
  Wanted key_;
  TextBuilder& text_;
  NameMatcher headerName_;
  NameMatcher keyName_;
  size_t markSeen_ = 0;
  bool inSection_;
  bool lineStarted_ = false;
  bool header_ = false;
  bool headerNameStarted_ = false;
  bool closed_ = false;
  bool headerMatchesAtClose_ = false;
  Entry entry_ = Entry::kNone;
  bool done_ = false;
  Found found_ = Found::kNothing;
};

enum class FileState { kRead, kMissing, kUnreadable };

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

// Streams the file through the scanner. kMissing: no such file in an existing folder.
FileState ScanFile(const char* path, Scanner& scanner) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return (errno == ENOENT && FolderExists(path)) ? FileState::kMissing : FileState::kUnreadable;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return FileState::kUnreadable;
  }
  unsigned char chunk[kChunkSize];
  bool more = true;
  while (more) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;  // end of file, or a read error taken as the end
    }
    for (ssize_t i = 0; i < got && more; ++i) {
      more = scanner.Feed(chunk[i]);
    }
  }
  if (more) {
    scanner.Finish();
  }
  close(fd);
  return FileState::kRead;
}

}  // namespace

void ReadProfileString(const char* section, const char* key, const char* fallback, char* out,
                       uint32_t capacity, const char* path) {
  if (out == nullptr || capacity == 0) {
    return;
  }
  TextBuilder text(out, capacity);
  FileState state = FileState::kUnreadable;
  Found found = Found::kNothing;
  if (section != nullptr && key != nullptr && path != nullptr) {
    Scanner scanner(TrimName(section), TrimName(key), text);
    state = ScanFile(path, scanner);
    found = scanner.Result();
  }
  if (found == Found::kValue) {
    text.Finish(true);
    return;
  }
  const char* given = fallback != nullptr ? fallback : "";
  size_t length = std::strlen(given);
  while (length > 1 && given[length - 1] == ' ') {
    --length;
  }
  text.Restart();
  for (size_t i = 0; i < length; ++i) {
    text.Put(static_cast<unsigned char>(given[i]), false);
  }
  text.Finish(state != FileState::kUnreadable);
}

uint32_t ReadProfileInt(const char* section, const char* key, uint32_t fallback, const char* path) {
  char text[kIntegerDigits + 1];
  ReadProfileString(section, key, "", text, sizeof text, path);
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
    uint32_t digit;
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

}  // namespace vz::posix
