// zoravel-catalogo <path>: creates an empty catalogue for the station.
#include "catalogue/catalogueschema.h"
#include "dataset/dataset.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The arguments include the program's own name, so exactly one path means a size of 2; a wrong
    // count exits with code 2.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: zoravel-catalogo <catalogue file>\n");
        return 2;
    }
    try {
        zj8::createCatalogue(args.at(1));
    } catch (const zj8::DatabaseError& e) {
        std::fprintf(stderr, "zoravel-catalogo: %s\n", e.what());
        return 1;
    }
    // On success the path is printed on stdout and the exit code is 0; a DatabaseError exits with
    // code 1.
    std::printf("%s\n", qPrintable(args.at(1)));
    return 0;
}
