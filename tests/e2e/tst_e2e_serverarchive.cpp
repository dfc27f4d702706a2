// The records archive on a PostgreSQL server through the real window and the simulated
// instrument: two PCs (two record folders) sharing the server, so the second fetches only what
// the first has not archived; a server away at download time: the workbook is written, the
// batch waits in the outbox, the window says so and, at exit, how many records wait; the next
// start sends them, once.
#include "controls.h"
#include "eventwait.h"
#include "instrumentrig.h"
#include "pgtestserver.h"

#include "app/mainwindow/trellmodlg.h"
#include "archive/archiveoutbox.h"

#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct RunResult {
    QList<quint32> requests;
    QString note;   // the line under the controls
    QString status; // the archive's line
    QStringList messages;
};

// One program run; the archive's line is awaited until it says awaitStatus.
RunResult runOnce(const SimulatorConfig& config, const QString& folder,
                  const ArchiveLocation& archive, const QString& awaitStatus) {
    RunResult result;
    InstrumentRig rig(config, [&](DialogSettings& s) {
        s.recordFolder = folder;
        s.archive = archive;
    });
    const auto statusText = [&rig] {
        return rig.dlg().findChild<QLabel*>(QStringLiteral("archiveStatus"))->text();
    };
    // The archive answers (reachable or not) before the download starts.
    waitUntil([&] { return !statusText().contains(QStringLiteral("connecting")); }, 20000);
    if (!rig.openPort() || !rig.readParameter()) {
        return result;
    }
    const bool done = rig.downloadThroughArchive();
    // The archive's answer to the last batch.
    waitUntil([&] { return statusText().contains(awaitStatus); }, 20000);
    rig.window.settle();
    if (done) {
        result.requests = rig.sim.recordRequests();
        result.note = rig.dlg().findChild<QLabel*>(QStringLiteral("linkNotice"))->text();
    }
    result.status = statusText();
    // Left as a user leaves it: the Exit button of the shown window.
    rig.dlg().show();
    rig.window.press(ControlId::Exit);
    result.messages = rig.window.messages.texts();
    return result;
}

QList<quint32> numbers(quint32 first, quint32 last) {
    QList<quint32> list;
    for (quint32 n = first; n <= last; ++n) {
        list << n;
    }
    return list;
}

} // namespace

class ServerArchiveDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void twoPcsShareTheServerAndAnAbsentServerLosesNothing();
};

void ServerArchiveDownloadTest::twoPcsShareTheServerAndAnAbsentServerLosesNothing() {
    QString whyNot;
    const std::optional<PgServerFacts> server = sharedPgServer(&whyNot);
    if (!server) {
        QSKIP(qPrintable(QStringLiteral("PostgreSQL test skipped: ") + whyNot));
    }
    usePasswordFile(*server, server->password);
    const QString db = createTestDatabase(*server, QStringLiteral("e2e"));
    const ArchiveLocation archive =
        ArchiveLocation::parse(server->url(db), QStringLiteral("/")).location;
    QTemporaryDir dir;
    const QString workshop = dir.filePath(QStringLiteral("workshop"));
    const QString gatehouse = dir.filePath(QStringLiteral("gatehouse"));
    SimulatorConfig config;
    config.recordCount = 40;

    const QString reachable = QStringLiteral("(reachable)");
    const RunResult first = runOnce(config, workshop, archive, reachable);
    QCOMPARE(first.requests, numbers(1, 40));
    QVERIFY2(first.status.contains(archive.displayText() + QStringLiteral(" (reachable)")),
             qPrintable(first.status));
    QCOMPARE(psql(*server, db, QStringLiteral("SELECT count(*) FROM records")),
             QStringList{QStringLiteral("40")});

    // Another PC, the instrument grown by 25 records: only those are fetched there.
    config.recordCount = 65;
    const RunResult second = runOnce(config, gatehouse, archive, reachable);
    QCOMPARE(second.requests, (QList<quint32>{1, 40} + numbers(41, 65)));
    QVERIFY2(second.note.contains(QStringLiteral("40 records are in the archive already")),
             qPrintable(second.note));
    QCOMPARE(psql(*server, db,
                  QStringLiteral("SELECT count(*), count(DISTINCT memory_id), max(record_number) "
                                 "FROM records")),
             QStringList{QStringLiteral("65|1|65")});

    // The server away (nothing listens on port 1): the download goes on into the workbook, the
    // records wait in the outbox, the window and the exit say so; one message, no password.
    const ArchiveLocation away =
        ArchiveLocation::parse(QStringLiteral("postgresql://u:hunter2@127.0.0.1:1/") + db +
                                   QStringLiteral("?connect_timeout=1"),
                               QStringLiteral("/"))
            .location;
    config.recordCount = 90;
    const RunResult absent =
        runOnce(config, gatehouse, away, QStringLiteral("(not reachable); 90 records wait"));
    QCOMPARE(absent.requests, numbers(1, 90));
    QVERIFY(QFileInfo::exists(gatehouse + QStringLiteral("/C4-25-03-07.xls")));
    QVERIFY2(absent.status.contains(QStringLiteral("(not reachable); 90 records wait")),
             qPrintable(absent.status));
    QVERIFY2(absent.messages.size() >= 2, qPrintable(absent.messages.join(QLatin1Char('\n'))));
    QVERIFY2(absent.messages.first().contains(QStringLiteral("does not answer")),
             qPrintable(absent.messages.first()));
    QVERIFY2(absent.messages.last().contains(QStringLiteral("90 records wait")) &&
                 absent.messages.last().contains(QStringLiteral("next time")),
             qPrintable(absent.messages.last()));
    for (const QString& text : absent.messages + QStringList{absent.status}) {
        QVERIFY2(!text.contains(QStringLiteral("hunter2")), qPrintable(text));
    }
    ArchiveOutbox outbox(gatehouse + QStringLiteral("/trellmo-outbox.sqlite"),
                         QStringLiteral("e2e-outbox"));
    QVERIFY(outbox.open(nullptr));
    QCOMPARE(outbox.waitingRecords(), 90);

    // The next start with the server back sends them, and a download finds nothing new.
    const RunResult back = runOnce(config, gatehouse, archive, reachable);
    QCOMPARE(outbox.waitingRecords(), 0);
    QCOMPARE(psql(*server, db,
                  QStringLiteral("SELECT count(*), count(DISTINCT record_number), "
                                 "max(record_number) FROM records")),
             QStringList{QStringLiteral("90|90|90")});
    Q_UNUSED(back);
}

QTEST_MAIN(ServerArchiveDownloadTest)
#include "tst_e2e_serverarchive.moc"
