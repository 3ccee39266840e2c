// The footprint reference: a bare Qt Widgets window of the program's size, with nothing in it.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare Qt window");
    window.resize(442, 297);
    window.show();
    return app.exec();
}
