// Private-profile files: INI sections and "key=value" lines, read and replaced whole.
#include "platform/profile.h"

#include "file_io.h"
#include "platform/gbk_text.h"
#include "platform/user_folders.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <sys/stat.h>
#include <vector>

using platform_detail::ReadStatus;

namespace {

// Only space and tab count as blanks here; a carriage return is dealt with by Trim, and only at
// the end of the text.
bool IsBlank(char c)
{
  return c == ' ' || c == '\t';
}

// Strips blanks from both ends, and also any trailing carriage returns mixed with them, so a last
// line without a line feed that still ends in '\r' parses like the others: "  a=1 \r" becomes
// "a=1".
std::string_view Trim(std::string_view text)
{
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Folds only 'A' to 'Z'; every other byte, including any byte of 0x80 or above, is returned
// unchanged.
char FoldAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares names ignoring ASCII case; the two bytes of a GBK character compare exactly, so a
// trail byte in the letter range is never folded.
bool SameName(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  std::size_t i = 0;
  while (i < a.size()) {
    auto lead = static_cast<unsigned char>(a[i]);
    // The lead-byte test looks only at `a`, which is enough because the pair must then match byte
    // for byte. A lead byte in the last position has no trail, so it falls to the single-byte
    // compare. Example: "\x81A" and "\x81a" differ, because 'A' is a trail byte there.
    if (lead >= 0x81 && lead <= 0xFE && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1])
        return false;
      i += 2;
    } else {
      if (FoldAscii(a[i]) != FoldAscii(b[i]))
        return false;
      ++i;
    }
  }
  return true;
}

// Other covers blank lines, ';' comments, a '[' with no ']', lines without '=' and lines whose
// name is empty; such lines are kept and written back as they were.
enum class LineKind { Other, Section, Key };

// Both views point into the string given to Parse, so they stay valid only as long as that string
// is alive and unchanged.
struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name
  std::string_view value;  // for a key: the stored value, blanks and quotes removed
};

// Removes exactly one pair of matching outer quotes. "\"x\"" gives x, "'x\"" stays as it is, and a
// lone quote stays because at least two characters are needed.
std::string_view Unquote(std::string_view value)
{
  if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
    return value.substr(1, value.size() - 2);
  return value;
}

// Takes the first ']' and the first '=', so "[ Main ] ; note" is section "Main" and "a = b=c" is
// key "a" with value "b=c". For ` Name = " a " ` the value becomes " a ", since blanks are trimmed
// before the quotes are removed.
ParsedLine Parse(const std::string& text)
{
  ParsedLine parsed;
  std::string_view line = Trim(text);
  if (line.empty() || line.front() == ';')
    return parsed;
  if (line.front() == '[') {
    std::size_t close = line.find(']');
    if (close == std::string_view::npos)
      return parsed;
    parsed.kind = LineKind::Section;
    parsed.name = Trim(line.substr(1, close - 1));
    return parsed;
  }
  std::size_t equals = line.find('=');
  if (equals == std::string_view::npos)
    return parsed;
  parsed.name = Trim(line.substr(0, equals));
  // A line such as "=x" has no name and stays Other, so no lookup can ever match it.
  if (parsed.name.empty())
    return parsed;
  parsed.kind = LineKind::Key;
  parsed.value = Unquote(Trim(line.substr(equals + 1)));
  return parsed;
}

// One line of the file, its line ending apart, with its kind and name as parsed when its text
// was set (a lookup compares names, it does not parse every line again).
struct Line {
  // Holds the line without its ending; the constructor has already moved a '\r' that stood before
  // '\n' into eol.
  std::string text;
  // Holds "\n", "\r\n", or nothing for a last line that has no line ending.
  std::string eol;
  LineKind kind = LineKind::Other;
  // An owned copy of the name, because the parsed view points into `text`, which moves together
  // with the Line.
  std::string name;
};

Line MakeLine(std::string text, std::string eol)
{
  Line line;
  line.text = std::move(text);
  line.eol = std::move(eol);
  // Parse runs on the stored member and the name is copied out before the Line is returned, so no
  // view outlives the function.
  ParsedLine parsed = Parse(line.text);
  line.kind = parsed.kind;
  line.name = parsed.name;
  return line;
}

}  // namespace

// The file as lines, in order, with everything kept.
class platform_detail::ProfileDocument {
 public:
  // Splits at each '\n'. Content that ends in '\n' gives no extra empty line, and empty content
  // gives no lines at all, so Text() returns the same bytes. Example: "a=1\r\nb=2" gives "a=1"
  // with "\r\n", then "b=2" with no ending.
  explicit ProfileDocument(const std::string& content)
  {
    std::size_t start = 0;
    while (start < content.size()) {
      std::size_t newline = content.find('\n', start);
      std::string text;
      std::string eol;
      if (newline == std::string::npos) {
        text = content.substr(start);
        start = content.size();
      } else {
        text = content.substr(start, newline - start);
        eol = "\n";
        start = newline + 1;
      }
      // A carriage return counts as part of the line ending only before a line feed.
      if (!eol.empty() && !text.empty() && text.back() == '\r') {
        text.pop_back();
        eol = "\r" + eol;
      }
      lines_.push_back(MakeLine(std::move(text), std::move(eol)));
    }
  }

  // Unchanged lines come back byte for byte, because each keeps its own text and ending.
  std::string Text() const
  {
    std::string text;
    for (const Line& line : lines_)
      text += line.text + line.eol;
    return text;
  }

  // Index of the first line of `key` in a section named `section`, or npos.
  std::size_t FindKey(std::string_view section, std::string_view key) const
  {
    // Lines before the first header belong to no section, so keys there are never found. Every
    // header resets the flag, so a section that appears again later in the file is searched as
    // well, and the first match wins.
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const Line& line = lines_[i];
      if (line.kind == LineKind::Section)
        inSection = SameName(line.name, section);
      else if (inSection && line.kind == LineKind::Key && SameName(line.name, key))
        return i;
    }
    return npos;
  }

  // Parses the line again, because Line keeps only its kind and name. "k=" yields an empty string,
  // not nullopt.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const
  {
    std::size_t index = FindKey(section, key);
    if (index == npos)
      return std::nullopt;
    return std::string(Parse(lines_[index].text).value);
  }

  void Set(std::string_view section, std::string_view key, std::string_view value)
  {
    std::size_t index = FindKey(section, key);
    if (index != npos) {
      // Keep the key as the file spells it.
      lines_[index] = MakeLine(FormatKey(lines_[index].name, value), lines_[index].eol);
      return;
    }
    // Only the first header of that name is used; a key that is new goes into that block.
    std::size_t header = FindSection(section);
    if (header != npos) {
      std::size_t end = header + 1;
      while (end < lines_.size() && lines_[end].kind != LineKind::Section)
        ++end;
      // After the section's last line that is not blank, so blank separators stay below.
      std::size_t at = end;
      // Example: header at 0, key at 1, blank at 2 and the next header at 3 give end 3 and at 2,
      // so the key goes to 2 and the blank line moves to 3.
      while (at > header + 1 && Trim(lines_[at - 1].text).empty())
        --at;
      Insert(at, FormatKey(key, value));
      return;
    }
    // A new section is appended after one blank line, unless the document is empty or already ends
    // in a blank line.
    if (!lines_.empty() && !Trim(lines_.back().text).empty())
      Insert(lines_.size(), "");
    Insert(lines_.size(), "[" + std::string(section) + "]");
    Insert(lines_.size(), FormatKey(key, value));
  }

  // Each pass searches from the top again, so every copy of the key in every block of the section
  // is erased. Returns true if at least one line went.
  bool Remove(std::string_view section, std::string_view key)
  {
    bool removed = false;
    for (std::size_t index; (index = FindKey(section, key)) != npos; removed = true)
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
  }

  // Drops every block with that name: the header and all lines up to the next header, comments and
  // blank lines included. Lines before the first header never go, because the flag starts false.
  bool RemoveSection(std::string_view section)
  {
    bool removed = false;
    std::vector<Line> kept;
    bool inSection = false;
    for (Line& line : lines_) {
      if (line.kind == LineKind::Section)
        inSection = SameName(line.name, section);
      if (inSection)
        removed = true;
      else
        kept.push_back(std::move(line));
    }
    lines_ = std::move(kept);
    return removed;
  }

 private:
  static constexpr std::size_t npos = std::string::npos;

  static std::string FormatKey(std::string_view key, std::string_view value)
  {
    // Quote a value that reading would otherwise change: blanks at either end, or a pair of
    // matching quotes around it.
    bool quote =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || Unquote(value).size() != value.size());
    std::string line(key);
    line += '=';
    if (quote)
      line += '"';
    line += value;
    if (quote)
      line += '"';
    return line;
  }

  // Finds only the first header of that name, unlike FindKey, which looks at every block.
  std::size_t FindSection(std::string_view section) const
  {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].kind == LineKind::Section && SameName(lines_[i].name, section))
        return i;
    return npos;
  }

  // New lines copy the ending of the first line that has one, so a file using "\r\n" keeps "\r\n";
  // a file with no line endings at all gets "\n".
  std::string Eol() const
  {
    for (const Line& line : lines_)
      if (!line.eol.empty())
        return line.eol;
    return "\n";
  }

  void Insert(std::size_t at, std::string text)
  {
    std::string eol = Eol();
    // The line before a new last line needs its own ending first.
    if (at == lines_.size() && !lines_.empty() && lines_.back().eol.empty())
      lines_.back().eol = eol;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(std::move(text), eol));
  }

  std::vector<Line> lines_;
};

namespace {

using Document = platform_detail::ProfileDocument;

bool HasLineBreakOrNul(std::string_view text)
{
  // The length of 3 keeps the NUL in the set; a view built from the literal alone would stop at
  // the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Why a section, key or value cannot be stored, or empty when it can.
std::string CheckNames(std::string_view section, std::string_view key)
{
  // An empty section name passes this check.
  if (HasLineBreakOrNul(section) || section.find(']') != std::string_view::npos ||
      Trim(section).size() != section.size())
    return "a section name cannot hold line breaks, NUL, ']' or outer blanks";
  // A key with '=' would split differently when read. A leading '[' would read as a header and a
  // leading ';' as a comment. Outer blanks would be trimmed on reading, so a later lookup would
  // miss.
  if (key.empty() || HasLineBreakOrNul(key) || key.find('=') != std::string_view::npos ||
      Trim(key).size() != key.size() || key.front() == '[' || key.front() == ';')
    return "a key must be non-empty without line breaks, NUL, '=' or outer blanks, and not "
           "start with '[' or ';'";
  return {};
}

// Serialises writers in this process, so that two read-change-write cycles never interleave.
std::mutex writeMutex;

// Guards the path override below; an empty override means the default path is used.
std::mutex appProfileMutex;
std::string appProfilePath;

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

bool ProfileSnapshot::CanRead() const
{
  // False whenever the read did not return Ok, including a missing file; all reads from such a
  // snapshot return their defaults.
  return document_ != nullptr;
}

std::string ProfileSnapshot::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                        std::size_t maxChars) const
{
  std::optional<std::string> value;
  if (document_)
    value = document_->Value(section, key);
  // The default passes through GbkTruncate with maxChars just as a stored value does.
  return GbkTruncate(value ? std::string_view(*value) : defaultValue, maxChars);
}

// Returns the default only when the key is absent or its value is empty. Otherwise it takes an
// optional sign, then the digits up to the first non-digit, in wrapping unsigned arithmetic.
// Examples: "12abc" gives 12, "-7" gives -7, and "x" gives 0.
int ProfileSnapshot::ReadInt(std::string_view section, std::string_view key, int defaultValue) const
{
  if (!document_)
    return defaultValue;
  std::optional<std::string> value = document_->Value(section, key);
  if (!value || value->empty())
    return defaultValue;
  std::string_view text = *value;
  // Parse has already trimmed blanks, but a quoted value such as " 5" in quotes still starts with
  // one.
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::uint32_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    number = number * 10u + static_cast<std::uint32_t>(c - '0');
  }
  if (negative)
    number = 0u - number;
  return static_cast<int>(number);
}

bool ProfileSnapshot::KeyExists(std::string_view section, std::string_view key) const
{
  return document_ && document_->FindKey(section, key) != std::string::npos;
}

ProfileSnapshot ProfileFile::Read() const
{
  std::string content;
  // Cleared first, so error_ describes only this read; a successful read leaves it empty.
  error_.clear();
  ProfileSnapshot snapshot;
  if (platform_detail::ReadWholeFile(path_, &content, &error_) == ReadStatus::Ok)
    snapshot.document_ = std::make_shared<const Document>(content);
  return snapshot;
}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    std::size_t maxChars) const
{
  // Each of these calls reads and parses the whole file again; a snapshot from Read() serves
  // several lookups from one read.
  return Read().ReadString(section, key, defaultValue, maxChars);
}

int ProfileFile::ReadInt(std::string_view section, std::string_view key, int defaultValue) const
{
  return Read().ReadInt(section, key, defaultValue);
}

bool ProfileFile::KeyExists(std::string_view section, std::string_view key) const
{
  return Read().KeyExists(section, key);
}

bool ProfileFile::CanRead() const
{
  return Read().CanRead();
}

// `change` returns true only when it altered the document. Every write in this process reads the
// file again under the lock, so a change is always applied to the latest content.
template <typename Change>
bool ProfileFile::Modify(Change change)
{
  std::lock_guard<std::mutex> lock(writeMutex);
  error_.clear();
  if (path_.empty()) {
    error_ = "no profile file name";
    return false;
  }
  std::string content;
  std::string reason;
  // A missing file is not an error. A change is applied to the content read, and the result is
  // then written.
  ReadStatus status = platform_detail::ReadWholeFile(path_, &content, &reason);
  if (status == ReadStatus::Failed) {
    // Never replace a file whose settings could not be read.
    error_ = reason + "; not written";
    return false;
  }
  Document document(content);
  if (!change(document)) {
    // Nothing to change; still rewrite a file whose mode is not the one asked for.
    struct stat info;
    // With nothing changed, the write is skipped when no mode was asked for, when the file is
    // missing, or when its permission bits already equal the mode. If stat fails, the same text is
    // written again.
    if (!mode_ || status == ReadStatus::Missing ||
        (stat(path_.c_str(), &info) == 0 && (info.st_mode & 07777) == *mode_))
      return true;
  }
  if (!platform_detail::WriteFileAtomically(path_, document.Text(), mode_, &reason)) {
    error_ = reason;
    return false;
  }
  return true;
}

namespace {

// Why the key and value cannot be stored, or empty when they can.
std::string CheckEntry(std::string_view section, std::string_view key, std::string_view value)
{
  std::string problem = CheckNames(section, key);
  if (problem.empty() && HasLineBreakOrNul(value))
    problem = "a value cannot hold line breaks or NUL";
  return problem;
}

// Sets the key unless it already holds the value; true when the document changed.
bool SetIfDifferent(Document& document, std::string_view section, std::string_view key, std::string_view value)
{
  // Compares against the value as read, quotes removed, so storing what is already there leaves
  // the file untouched.
  if (document.Value(section, key) == std::optional<std::string>(std::string(value)))
    return false;  // already so
  document.Set(section, key, value);
  return true;
}

}  // namespace

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
  // Checked before taking the lock; a rejected entry leaves the file as it was and sets error_.
  std::string problem = CheckEntry(section, key, value);
  if (!problem.empty()) {
    error_ = problem;
    return false;
  }
  return Modify([&](Document& document) { return SetIfDifferent(document, section, key, value); });
}

bool ProfileFile::WriteStrings(std::string_view section, const std::vector<ProfileEntry>& entries)
{
  std::string problem;
  std::size_t storable = 0;
  // Stops at the first entry that cannot be stored; `storable` is the length of the valid run
  // before it.
  while (storable < entries.size() && problem.empty()) {
    problem = CheckEntry(section, entries[storable].key, entries[storable].value);
    if (problem.empty())
      ++storable;
  }
  // Example: entries A (valid), B (invalid), C (valid). Only A is written, C is skipped, and the
  // call returns false with B's problem. An invalid first entry writes nothing.
  if (storable == 0 && !problem.empty()) {
    error_ = problem;
    return false;
  }
  bool written = Modify([&](Document& document) {
    bool changed = false;
    for (std::size_t i = 0; i < storable; ++i)
      changed = SetIfDifferent(document, section, entries[i].key, entries[i].value) || changed;
    return changed;
  });
  if (written && !problem.empty()) {
    error_ = problem;
    return false;
  }
  return written;
}

bool ProfileFile::WriteInt(std::string_view section, std::string_view key, int value)
{
  // std::to_string gives decimal digits with an optional '-' and no blanks, so the check in
  // WriteString always passes.
  return WriteString(section, key, std::to_string(value));
}

bool ProfileFile::DeleteKey(std::string_view section, std::string_view key)
{
  // Returns true also when nothing matched, as long as no read or write failed.
  return Modify([&](Document& document) { return document.Remove(section, key); });
}

bool ProfileFile::DeleteSection(std::string_view section)
{
  return Modify([&](Document& document) { return document.RemoveSection(section); });
}

// The override set by SetAppProfilePath comes first. Without it, the result is empty when no
// config folder can be found, and Modify then reports that there is no profile file name.
std::string AppProfilePath()
{
  {
    std::lock_guard<std::mutex> lock(appProfileMutex);
    if (!appProfilePath.empty())
      return appProfilePath;
  }
  std::string folder = UserConfigFolder();
  return folder.empty() ? std::string() : folder + "orvane.ini";
}

ProfileFile AppProfile()
{
  return ProfileFile(AppProfilePath());
}

void SetAppProfilePath(const std::string& path)
{
  std::lock_guard<std::mutex> lock(appProfileMutex);
  // An empty path removes the override again.
  appProfilePath = path;
}
