// TarvexClient main routine.
#include <QApplication>
#include <QMainWindow>
#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("TarvexClient"));
    w.resize(1280, 800);
    w.show();
    return app.exec();
}
