#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrove"));
    QApplication::setApplicationVersion(QStringLiteral(VT_VERSION));
    QLabel window(QStringLiteral("Vellumtrove"));
    window.show();
    return app.exec();
}
