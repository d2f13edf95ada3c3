/*
 * Builds a main window over a fresh catalogue with its own storage and ingest folders, then gives
 * tests helpers to add clip types, read clip rows, click grid rows and check the recording
 * controls. The constructor saves the folder, database and codec settings before any window
 * exists. Types and rows go in before show(), which builds the window through the station fixture
 * and requires the clip search query to be active.
 */
#pragma once

#include "../catalogue/cataloguefixture.h"
#include "stationfixture.h"
#include "ui/datagrid.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// A main window over a fresh catalogue, with storage and ingest folders of its own and a
// recording format that is quick to write. Rows, types and settings go in first, then
// show() opens the window, which connects the catalogue.
struct ClipsFixture {
    StationFixture station;
    CatalogueFixture catalogue;
    // These paths read station.root, so station must stay declared above them, since members start
    // in declaration order.
    QString storage = station.root.path() + QStringLiteral("/storage");
    QString ingest = station.root.path() + QStringLiteral("/ingest");
    std::unique_ptr<zj8::TFrmPrincipal> w;

    ClipsFixture() {
        QDir().mkpath(storage);
        QDir().mkpath(ingest);
        StationFixture::store(QStringLiteral("storage"), storage);
        StationFixture::store(QStringLiteral("ingest"), ingest);
        StationFixture::store(QStringLiteral("database"), catalogue.path());
        // The avi format here is why fileOf expects a ".avi" file.
        StationFixture::store(QStringLiteral("Parametros_Codec"),
                              QStringLiteral("format='avi' video::codec='mpeg2video' "
                                             "audio::codec='mp2'"));
    }

    void addType(const QString& tipo, const QString& folder) {
        const auto literal = [](QString text) {
            // Doubles each single quote and wraps the text in quotes, so O'Neil becomes 'O''Neil'.
            return '\'' + text.replace('\'', QLatin1String("''")) + '\'';
        };
        catalogue.exec("insert into tipos (TIPO, DIRETORIO) values (" + literal(tipo) + ", " +
                       literal(folder) + ")");
    }

    void show() {
        w = station.window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(station.dm->sql_clips_pesquisa.isActive());
    }

    zj8::TDM& dm() { return *station.dm; }
    // For code "A1" this gives storage + "/A1.avi".
    QString fileOf(const QString& code) const { return storage + '/' + code + ".avi"; }

    int clipCount() { return catalogue.scalar("select count(*) from clips").toInt(); }
    QVariant column(const QString& code, const QString& name) {
        return catalogue.scalar("select " + name + " from clips where CODIGO = '" + code + "'");
    }

    // A click on a row of the grid, as the operator's.
    void clickRow(int recNo) {
        auto* grid = ctl<zj8::DataGrid>(*w, "DBGrid1");
        // recNo counts from 1, so record 1 is model row 0; the click lands in column 3.
        const QModelIndex cell = grid->model()->index(recNo - 1, 3);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    }

    void verifyIdle() {
        QVERIFY(ctl<QPushButton>(*w, "BtRec")->isEnabled());
        QVERIFY(!ctl<QPushButton>(*w, "BtStopRec")->isEnabled());
        // Idle means recording can start: stop is off, the status reads STOP, the timer is stopped
        // and the delay box is usable.
        QCOMPARE(ctl<QLabel>(*w, "LblStatusRec")->text(), QStringLiteral("STOP"));
        QVERIFY(!ctl<QTimer>(*w, "TimerRec")->isActive());
        QVERIFY(ctl<QCheckBox>(*w, "CheckBoxDelay")->isEnabled());
    }
    void verifyRecording() {
        QVERIFY(!ctl<QPushButton>(*w, "BtRec")->isEnabled());
        QVERIFY(ctl<QPushButton>(*w, "BtStopRec")->isEnabled());
        QCOMPARE(ctl<QLabel>(*w, "LblStatusRec")->text(), QStringLiteral("REC"));
        QVERIFY(ctl<QTimer>(*w, "TimerRec")->isActive());
        QVERIFY(!ctl<QCheckBox>(*w, "CheckBoxDelay")->isEnabled());
        QVERIFY(!ctl<QPushButton>(*w, "btsalvar") ||
                !ctl<QPushButton>(*w, "btsalvar")->isEnabled());
    }
};
