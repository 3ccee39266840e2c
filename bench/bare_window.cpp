// The footprint reference: a bare Qt Widgets window of the program's size, with nothing in it;
// with --text, with one line of text in it (what drawing any text at all adds).

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare Qt window");
    window.resize(442, 297);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral("Number of clicks"), &window))->move(26, 48);
    window.show();
    return app.exec();
}
