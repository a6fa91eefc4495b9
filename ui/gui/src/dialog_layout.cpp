// Dialog templates on Qt: the dialog font and dialog units converted into pixels.
#include "gui/dialog_layout.h"

#include <QFontMetrics>
#include <QWidget>

namespace gui {
namespace {

// Rounds value * numerator / denominator to the nearest integer, halves away from zero.
int MulDiv(int value, int numerator, int denominator)
{
  // The product is taken in long long so that value * numerator cannot overflow int. Example:
  // MulDiv(10, 7, 4) gives 70, plus the half 2, which is 72 / 4 = 18, so 17.5 rounds up;
  // MulDiv(-10, 7, 4) gives -72 / 4 = -18.
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

QFont DialogFont()
{
  // The function-local static makes the substitution run once per process; later calls only build
  // the font.
  static const bool substituted = [] {
    QFont::insertSubstitutions(
        QStringLiteral("宋体"),
        {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("AR PL UMing CN")});
    return true;
  }();
  (void)substituted;
  QFont font(QStringLiteral("宋体"));
  font.setPointSize(9);
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
  QFontMetrics metrics(font);
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int width = metrics.horizontalAdvance(alphabet);
  // width / 26 is twice the average width of the 52 letters, so (width / 26 + 1) / 2 is that
  // average rounded. Example: an alphabet 364 px wide gives 14, then 7.
  return DialogBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

QRect DialogRect(const DialogBaseUnits& units, int x, int y, int width, int height)
{
  // Example with units {7, 16}: x 10 becomes 18 px (17.5 rounded), and y 8 becomes 16 px.
  return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(width, units.x, 4), MulDiv(height, units.y, 8));
}

void PlaceControl(QWidget* widget, int x, int y, int width, int height)
{
  // The units come from the widget's own font at each call, so a widget with another font is
  // measured in that font's units.
  widget->setGeometry(DialogRect(BaseUnitsOf(widget->font()), x, y, width, height));
}

}  // namespace gui
