/*
 * Data-driven Qt tests for three conversion helpers: seconds to a timecode text, locale-aware text
 * to a number, and an engine state number to its display word. Each *_data method builds rows that
 * the matching test method fetches and compares against the helper's result.
 */
#include "catalogue/funcoes.h"

#include <QLocale>
#include <QtTest>

using namespace zj8;

class TestFuncoes : public QObject {
    Q_OBJECT

private slots:
    // Runs after every row, so the default locale set by parseNumber never leaks into the next row
    // or test function.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void timecode_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00:00:00";
        // Frames are counted at 30 per second: the half second of 3661.5 becomes 15 frames.
        QTest::newRow("hour minute second half") << 3661.5 << "01:01:01:15";
        // A fraction close to one yields frame 30 instead of carrying into the seconds, as 1.99
        // shows too; negative inputs put a minus sign on each nonzero field.
        QTest::newRow("frame 30 does not carry") << 59.99 << "00:00:59:30";
        QTest::newRow("1.99") << 1.99 << "00:00:01:30";
        QTest::newRow("100 hours") << 360000.0 << "100:00:00:00";
        QTest::newRow("negative") << -10.5 << "00:00:-10:-14";
        QTest::newRow("small negative") << -0.2 << "00:00:00:-05";
        QTest::newRow("negative minutes") << -75.0 << "00:-01:-15:00";
    }
    void timecode()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(segParaTimecode(seconds), text);
    }

    void parseNumber_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        for (const char* loc : {"en_US", "pt_BR"}) {
            auto row = [&](const char* text, double value) {
                QTest::addRow("%s %s", loc, text) << QString(loc) << QString(text) << value;
            };
            row("", 0);
            row("abc", 0);
            row("12.5", 12.5);
            row("12,5", 12.5);
            row("25,5", 25.5);
            row("1,234.5", 1234.5);
            row("1.234,5", 1234.5);
            // In both locales a single separator followed by three digits reads as a decimal
            // point, never as a thousands separator.
            row("1,234", 1.234);
            row("-3.25", -3.25);
            row("7", 7);
            row("1.5e3", 1500);
            row("1.2.3", 0); // two decimal separators: no number
        }
        // A separator in last place is not examined: it must be the locale's own.
        QTest::newRow("en_US 12. parses") << "en_US" << "12." << 12.0;
        QTest::newRow("pt_BR 12, parses") << "pt_BR" << "12," << 12.0;
        QTest::newRow("pt_BR 12. fails") << "pt_BR" << "12." << 0.0;
        QTest::newRow("en_US 12, fails") << "en_US" << "12," << 0.0;
    }
    void parseNumber()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(double, value);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(strParaFloat(text), value);
    }

    void stateWords_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("word");
        QTest::newRow("error") << -1 << "ERRO";
        QTest::newRow("closed") << 0 << "CLOSE";
        QTest::newRow("stopped") << 1 << "STOP";
        QTest::newRow("paused") << 2 << "PAUSA";
        QTest::newRow("running") << 3 << "TX OK";
        QTest::newRow("break") << 4 << "BREAK";
        // States outside -1 to 4 give an empty word.
        QTest::newRow("5") << 5 << "";
        QTest::newRow("-2") << -2 << "";
    }
    void stateWords()
    {
        QFETCH(int, state);
        QFETCH(QString, word);
        QCOMPARE(nomeEstado(state), word);
    }
};

QTEST_GUILESS_MAIN(TestFuncoes)
#include "tst_funcoes.moc"
