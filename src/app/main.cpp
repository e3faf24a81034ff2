#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vemor"));
    QApplication::setApplicationName(QStringLiteral("VemorERP"));
    QMainWindow window;
    window.setMinimumSize(1350, 700);
    window.setCentralWidget(new QLabel(QStringLiteral("VemorERP")));
    window.show();
    return app.exec();
}
