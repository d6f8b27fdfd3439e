#include "catalogue/AppDatabase.h"
#include "platform/Error.h"
#include "platform/Logging.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vellumtrove"));
    QApplication::setOrganizationName(QStringLiteral("Vellumtrove"));
    QApplication::setApplicationVersion(QStringLiteral(VT_VERSION));

    std::unique_ptr<vt::AppDatabase> database;
    QString startupError;
    try {
        database = std::make_unique<vt::AppDatabase>();
        qCInfo(vt::log::app, "Database ready");
    } catch (const std::exception& error) {
        startupError = vt::describe(error);
        qCCritical(vt::log::app, "Failed to open database: %s", qUtf8Printable(startupError));
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Vellumtrove"));
    auto* layout = new QVBoxLayout(&window);
    if (database) {
        auto* label = new QLabel(QStringLiteral("Catalogue: %1").arg(database->writer->path()));
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    } else {
        auto* title = new QLabel(QStringLiteral("Vellumtrove can't open its library"));
        QFont font = title->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.4);
        title->setFont(font);
        auto* detail = new QLabel(startupError.isEmpty() ? QStringLiteral("The library database could not be opened.") : startupError);
        detail->setTextFormat(Qt::PlainText);
        detail->setWordWrap(true);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        layout->addWidget(detail, 0, Qt::AlignHCenter);
    }
    window.resize(640, 400);
    window.show();
    return app.exec();
}
