#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zoravel-J8"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zoravel-J8"));
    window.show();
    return app.exec();
}
