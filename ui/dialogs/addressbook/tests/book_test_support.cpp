// What the address-book dialog tests share: answering modal dialogs, scratch folders, records.
#include "book_test_support.h"

#include "gui/gbk_validator.h"
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace book_test {

QLineEdit* Edit(QWidget& dialog, const char* name)
{
  auto* edit = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
  EXPECT_NE(edit, nullptr) << name;
  return edit;
}

QPushButton* Button(QWidget& dialog, const char* name)
{
  auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
  EXPECT_NE(button, nullptr) << name;
  return button;
}

// Each name is looked up with Edit(), so a missing edit records a test failure and is skipped
// while the rest are still filled; a missing OK button likewise leaves the dialog unanswered until
// the reject below.
void FillAndConfirm(QDialog& dialog, std::initializer_list<std::pair<const char*, QString>> edits)
{
  for (const auto& [name, text] : edits)
    if (QLineEdit* edit = Edit(dialog, name))
      edit->setText(text);
  if (QPushButton* ok = Button(dialog, "okButton"))
    ok->click();
  // Still visible means the OK handler turned the input down, for example with a message box, and
  // the dialog stayed open.
  if (dialog.isVisible())
    dialog.reject();  // refused: never leave a modal loop running
}

std::string Gbk(const QString& text)
{
  return gui::ToGbk(text);
}

std::string ReadBytes(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  // Reads the whole file byte for byte, with no newline translation; a file that cannot be opened
  // yields an empty string.
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string& path, std::string_view bytes)
{
  // Truncation replaces any earlier content, so the file holds exactly these bytes.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Cuts the text to width bytes, then pads it with NUL bytes to exactly width; for example, "12" at
// width 8 becomes "12" plus six NULs, and a 40-byte name keeps its first 30 bytes.
std::string Field(std::string_view text, size_t width)
{
  std::string field(text.substr(0, width));
  field.resize(width, '\0');
  return field;
}

}  // namespace

std::string GroupRecord(int id, std::string_view name)
{
  // 1 flag byte + 8 id bytes + 30 name bytes gives a 39-byte record.
  return std::string(1, '\1') + Field(std::to_string(id), 8) + Field(name, 30);
}

std::string ContactRecord(int id, int groupId, std::string_view name, std::string_view number, std::string_view note1,
                          std::string_view note2)
{
  // 1 + 8 + 8 + 30 + 15 + 15 + 255 gives a 332-byte record.
  return std::string(1, '\1') + Field(std::to_string(id), 8) + Field(std::to_string(groupId), 8) + Field(name, 30) +
         Field(number, 15) + Field(note1, 15) + Field(note2, 255);
}

ProgramFolder::ProgramFolder()
{
  SetProgramFolder(Path());
}

ProgramFolder::~ProgramFolder()
{
  // The destructor body runs before dir_ is destroyed, so the folder setting is cleared while the
  // directory still exists.
  SetProgramFolder("");
}

std::string ProgramFolder::Path() const
{
  // The trailing '/' lets file names be appended directly, as GroupFile() and ContactFile() do.
  return dir_.path().toStdString() + "/";
}

}  // namespace book_test
