// File filters handed to Qt's dialogs.

#include "ui/qtprompts.h"

#include <QtTest>

using namespace zj8;

class TestQtPrompts : public QObject {
    Q_OBJECT

private slots:
    // Station filters are description|pattern pairs joined by bars, with ; between patterns. Qt's
    // form is description (patterns), with spaces between patterns and ;; between entries. Blanks
    // before a bar are dropped, and text already in Qt's form passes unchanged.
    void fileFilter_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("qt");
        QTest::newRow("one entry, blank before the bar")
            << "Formato de video :avi |*.avi" << "Formato de video :avi (*.avi)";
        QTest::newRow("one entry") << "Base de dados|*.mdb" << "Base de dados (*.mdb)";
        QTest::newRow("two entries")
            << "Vídeo|*.avi;*.mp4|Todos|*.*" << "Vídeo (*.avi *.mp4);;Todos (*.*)";
        QTest::newRow("already Qt's form") << "Images (*.png *.jpg)" << "Images (*.png *.jpg)";
        QTest::newRow("no filter") << "" << "";
        // With no description only the pattern remains.
        QTest::newRow("pattern only") << "|*.ts" << "*.ts";
    }
    void fileFilter()
    {
        QFETCH(QString, station);
        QFETCH(QString, qt);
        QCOMPARE(qtFileFilter(station), qt);
    }
};

QTEST_APPLESS_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
