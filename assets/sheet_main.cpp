// asset_sheet FILE.png: draws the contact sheet of the embedded pictures.
#include <QGuiApplication>
#include <cstdio>

#include "assets/contact_sheet.h"
#include "assets/resources.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    // Text needs the Gui module, but no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    tam::QtResources resources;
    QImage sheet;
    tam::drawContactSheet(resources, sheet);
    if (!sheet.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
