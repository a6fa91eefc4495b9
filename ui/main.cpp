// The telephone's program. Until the main panel exists it opens a window that says so.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Orvane H.323 video telephone"));
    label.setWindowTitle(QStringLiteral("Orvane"));
    label.setMinimumSize(320, 120);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    return app.exec();
}
