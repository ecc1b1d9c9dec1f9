// What a central's operations rely on: the configuration file under the command line, GET /saude
// for load balancers, a consistent backup of a live SQLite database, and several servers on one
// PostgreSQL database. The real zub-server on loopback, on SQLite and on PostgreSQL.
#include "serverharness.h"
#include "testdatabase.h"

#include "wire/databaseurl.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <future>
#include <vector>

using harness::kPlanObject;

namespace {

const QByteArray kToken = "token-de-teste-implantacao-0123456789";

const QByteArray kHealthRequest = "GET /saude HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

QJsonArray monthPlan(const QString &branches)
{
    return {"0001", "", branches, "", "2025-03-01", "2025-03-31", "0", "zzzzzzzzzz", "OP01"};
}

QJsonValue answerOf(const QJsonObject &response)
{
    return response.value("result").toObject().value("answer");
}

// A direct connection to the test's database, for checks and for what another writer does.
class DirectConnection
{
public:
    explicit DirectConnection(const QString &url, const QString &name = QStringLiteral("direct")) : m_name(name)
    {
        const auto parsed = wire::DatabaseUrl::parse(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(parsed->qtDriver(), m_name);
        parsed->applyTo(db);
        db.open();
    }
    ~DirectConnection()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (!query.exec(sql))
            qWarning() << sql << query.lastError().text();
        return query.isActive();
    }
    QVariant scalar(const QString &sql)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

private:
    QString m_name;
};

} // namespace

class TstServerDeploy : public QObject
{
    Q_OBJECT
public:
    explicit TstServerDeploy(bool postgres) : m_postgres(postgres) {}

private:
    bool m_postgres;
    QTemporaryDir m_dir;
    harness::PostgresScratch m_pg;
    QString m_url;

    void startServer(harness::ServerProcess &server, const QStringList &arguments = {})
    {
        QString why;
        QVERIFY2(server.start(m_url, kToken, arguments, &why), qPrintable(why));
    }

    QString writeFile(const QString &name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return {};
        return file.fileName();
    }

private Q_SLOTS:
    void initTestCase()
    {
        ZUB_OPEN_TEST_DATABASE(m_url, m_postgres, m_pg, m_dir);
        QString output;
        QCOMPARE(harness::runTool({"--database", m_url, "--create-demo", "--days", "120"}, &output), 0);
    }

    void configFileUnderTheCommandLine_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("absent");
        // --backup of a file that does not exist names the database the options chose, and ends.
        const QByteArray fromFile = "[servidor]\ndatabase=sqlite:/nao-existe/do-arquivo.db\n";
        QTest::newRow("the file chooses") << fromFile << QStringList{"--backup", "/tmp/x"} << 1 << "do-arquivo.db" << "";
        QTest::newRow("the command line wins") << fromFile << QStringList{"--backup", "/tmp/x", "--database", "sqlite:/nao-existe/da-linha.db"}
                                               << 1 << "da-linha.db" << "do-arquivo.db";
        QTest::newRow("unknown key") << QByteArray("[servidor]\ndatabse=sqlite:a.db\n") << QStringList{} << 2 << "chave desconhecida" << "";
        QTest::newRow("outside the section") << QByteArray("database=sqlite:a.db\n") << QStringList{} << 2 << "chave desconhecida" << "";
        QTest::newRow("an action is no setting") << QByteArray("[servidor]\ncreate-demo=true\n") << QStringList{} << 2 << "chave desconhecida" << "";
        QTest::newRow("a switch is true or false") << QByteArray("[servidor]\nallow-remote=talvez\n") << QStringList{} << 2 << "use true ou false" << "";
        QTest::newRow("a bad value still names the option") << QByteArray("[servidor]\ndatabase=sqlite:a.db\nthreads=0\n") << QStringList{"--backup", "/tmp/x"}
                                                            << 2 << "--threads" << "";
        QTest::newRow("a database password others may read") << QByteArray("[servidor]\ndatabase=postgresql://zub:segredo@127.0.0.1:1/zub\n")
                                                             << QStringList{"--backup", "/tmp/x"} << 2 << "chmod 640" << "";
    }
    void configFileUnderTheCommandLine()
    {
        if (m_postgres)
            QSKIP("the command line does not depend on the database");
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, expected);
        QFETCH(QString, absent);
        const QString path = writeFile(QStringLiteral("server-%1.ini").arg(QTest::currentDataTag()), ini);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        QString output;
        QCOMPARE(harness::runTool(QStringList{"--config", path} + arguments, &output), exitCode);
        QVERIFY2(output.contains(expected), qPrintable(output));
        QVERIFY2(absent.isEmpty() || !output.contains(absent), qPrintable(output));
    }

    void aMissingConfigFileIsRefused()
    {
        if (m_postgres)
            QSKIP("the command line does not depend on the database");
        QString output;
        QCOMPARE(harness::runTool({"--config", m_dir.filePath("nao-existe.ini"), "--database", m_url}, &output), 2);
        QVERIFY2(output.contains("não encontrado"), qPrintable(output));
    }

    void healthNeedsNoTokenAndShowsNoData()
    {
        harness::ServerProcess server;
        startServer(server);
        const harness::HttpReply reply = harness::exchange(server.port(), kHealthRequest);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value("ok").toBool(), true);
        QVERIFY2(!reply.body.contains("0001") && !reply.body.contains("Central"), reply.body.constData());
        // Only GET: anything else there is refused before a worker runs.
        QCOMPARE(harness::exchange(server.port(), harness::post("/saude", "{}", {})).status, 405);
        // The path is exact, as /rpc/ paths are: with a query it is no health check.
        const harness::HttpReply withQuery = harness::exchange(server.port(), "GET /saude?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(withQuery.status, 405);
        QVERIFY(!withQuery.json().value("ok").toBool());
    }

    // A long preparation holds SQLite's write lock for seconds: the server is busy, not down.
    void healthStaysUpWhileAnotherWriterHoldsTheLock()
    {
        if (m_postgres)
            QSKIP("PostgreSQL's writers lock rows, not the database");
        harness::ServerProcess server;
        startServer(server);
        DirectConnection writer(m_url);
        QVERIFY(writer.exec("BEGIN IMMEDIATE"));
        QCOMPARE(harness::exchange(server.port(), kHealthRequest).status, 200);
        writer.exec("ROLLBACK");
    }

    void healthFailsWhenTheDatabaseIsNotUsable()
    {
        harness::ServerProcess server;
        startServer(server);
        DirectConnection admin(m_url);
        QVERIFY(admin.exec("ALTER TABLE ZUBVERSAO RENAME TO ZUBVERSAO_FORA"));
        const harness::HttpReply reply = harness::exchange(server.port(), kHealthRequest);
        QVERIFY(admin.exec("ALTER TABLE ZUBVERSAO_FORA RENAME TO ZUBVERSAO"));
        QCOMPARE(reply.status, 503);
        const QJsonObject body = reply.json();
        QCOMPARE(body.value("ok").toBool(), false);
        const QString message = body.value("message").toString();
        const QRegularExpression incident(QStringLiteral("ocorrência ([0-9a-f]+-\\d+)"));
        const auto match = incident.match(message);
        QVERIFY2(match.hasMatch() && !message.contains("ZUBVERSAO") && !message.contains("versão"), qPrintable(message));
        QVERIFY2(server.output().contains(QStringLiteral("ocorrência %1: /saude: ").arg(match.captured(1))), qPrintable(server.output()));
        // Usable again as soon as the database is.
        QCOMPARE(harness::exchange(server.port(), kHealthRequest).status, 200);
    }

    void backupCopiesALiveDatabaseAsOfOneInstant()
    {
        harness::ServerProcess server;
        startServer(server);
        const QString committed = answerOf(server.call(kPlanObject, "ExecStpConsPlan", monthPlan("_0101_"))).toString();
        QCOMPARE(committed.size(), 10);
        const QString copy = m_dir.filePath("copia.db");
        QString output;
        if (m_postgres) {
            QCOMPARE(harness::runTool({"--database", m_url, "--backup", copy}, &output), 2);
            QVERIFY2(output.contains("pg_dump"), qPrintable(output));
            return;
        }
        // Another writer is half way through: the copy must neither wait for it nor hold its rows.
        DirectConnection writer(m_url, QStringLiteral("writer"));
        QVERIFY(writer.exec("BEGIN IMMEDIATE"));
        QVERIFY(writer.exec("INSERT INTO CONSPLAN (NRCONSPLAN, CDFILCENTZUB, CDOPERADOR, DTINICIAL, DTFINAL, CDPRODINIC, CDPRODFINA, DTCRIACAO)"
                            " VALUES ('9999999999', '0001', 'OP01', '2025-03-01', '2025-03-31', '0', 'z', '2025-03-01T00:00:00Z')"));
        QCOMPARE(harness::runTool({"--database", m_url, "--backup", copy}, &output), 0);
        writer.exec("ROLLBACK");

        DirectConnection source(m_url, QStringLiteral("source"));
        DirectConnection backup(QStringLiteral("sqlite:") + copy, QStringLiteral("backup"));
        QCOMPARE(backup.scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        QCOMPARE(backup.scalar("SELECT COUNT(*) FROM CONSREAL").toInt(), source.scalar("SELECT COUNT(*) FROM CONSREAL").toInt());
        QCOMPARE(backup.scalar(QStringLiteral("SELECT COUNT(*) FROM ITCONSPLANREAL WHERE NRCONSPLAN = '%1'").arg(committed)).toInt(),
                 source.scalar(QStringLiteral("SELECT COUNT(*) FROM ITCONSPLANREAL WHERE NRCONSPLAN = '%1'").arg(committed)).toInt());
        QCOMPARE(backup.scalar("SELECT COUNT(*) FROM CONSPLAN WHERE NRCONSPLAN = '9999999999'").toInt(), 0);
        QVERIFY(!QFile::exists(copy + ".parcial"));
    }

    // Databases and their copies hold password hashes: nobody but their owner reads them,
    // whatever the umask of whoever made them.
    void databaseAndBackupAreTheOwnersOnly()
    {
        if (m_postgres)
            QSKIP("SQLite's files");
        const QString copy = m_dir.filePath("copia-privada.db");
        QString output;
        QCOMPARE(harness::runTool({"--database", m_url, "--backup", copy}, &output), 0);
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
        for (const QString &file : {m_url.mid(int(qstrlen("sqlite:"))), copy})
            QVERIFY2(!(QFileInfo(file).permissions() & others), qPrintable(file));
    }

    void aFailedBackupLeavesNoFile_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::newRow("database missing") << "faltando.db" << "copia-de-nada.db";
        QTest::newRow("target folder missing") << "" << "sem-pasta/copia.db";
    }
    void aFailedBackupLeavesNoFile()
    {
        if (m_postgres)
            QSKIP("SQLite's backup");
        QFETCH(QString, source);
        QFETCH(QString, target);
        const QString database = source.isEmpty() ? m_url : QStringLiteral("sqlite:") + m_dir.filePath(source);
        QString output;
        QCOMPARE(harness::runTool({"--database", database, "--backup", m_dir.filePath(target)}, &output), 1);
        QVERIFY2(output.contains("Erro na cópia de segurança"), qPrintable(output));
        QVERIFY(!QFile::exists(m_dir.filePath(target)));
        // A missing database is not created empty on the way.
        QVERIFY(source.isEmpty() || !QFile::exists(m_dir.filePath(source)));
    }

    void severalServersShareOneDatabase()
    {
        if (!m_postgres)
            QSKIP("several servers share a PostgreSQL database");
        harness::ServerProcess first, second;
        startServer(first);
        startServer(second);
        // Preparations on both at once: no two get one number.
        std::vector<std::future<harness::HttpReply>> calls;
        for (int i = 0; i < 16; ++i) {
            const quint16 port = (i % 2 ? first : second).port();
            calls.push_back(std::async(std::launch::async, [port, i] {
                const QString branch = i % 4 < 2 ? QStringLiteral("_0101_") : QStringLiteral("_0102_0103_");
                return harness::exchange(port, harness::post("/rpc/" + kPlanObject, harness::rpcBody("ExecStpConsPlan", monthPlan(branch), i), kToken));
            }));
        }
        QSet<QString> numbers;
        for (auto &call : calls) {
            const QString number = answerOf(call.get().json()).toString();
            QVERIFY2(number.size() == 10, qPrintable(number));
            numbers.insert(number);
        }
        QCOMPARE(numbers.size(), 16);

        // One report's calls spread over both: what one stored, the other finds and deletes.
        const QJsonObject lists = first.call(kPlanObject, "getListas", {"T", "T", "0001", "_0101_0102_"});
        const QJsonArray stored = answerOf(lists).toObject().value("data").toArray();
        QCOMPARE(stored.size(), 3);
        const QString plan = answerOf(second.call(kPlanObject, "ExecStpConsPlan", monthPlan("_0101_0102_"))).toString();
        QCOMPARE(plan.size(), 10);
        QVERIFY(answerOf(first.call(kPlanObject, "DelConsPlan", {"0101", plan})).toObject().value("ok").toBool());
        QVERIFY(answerOf(second.call(kPlanObject, "deletaListas", {QJsonValue(stored)})).toObject().value("ok").toBool());
        DirectConnection check(m_url);
        QCOMPARE(check.scalar(QStringLiteral("SELECT COUNT(*) FROM CONSPLAN WHERE NRCONSPLAN = '%1'").arg(plan)).toInt(), 0);
        QCOMPARE(check.scalar(QStringLiteral("SELECT COUNT(*) FROM LISTA WHERE NRLISTA IN ('%1', '%2', '%3')")
                                  .arg(stored[0].toString(), stored[1].toString(), stored[2].toString()))
                     .toInt(),
                 0);
    }

    void sweepersOfSeveralServersRunTogether()
    {
        if (!m_postgres)
            QSKIP("several servers share a PostgreSQL database");
        harness::ServerProcess first, second;
        startServer(first, {"--sweep-age", "1s"});
        startServer(second, {"--sweep-age", "1s"});
        for (harness::ServerProcess *server : {&first, &second, &first, &second})
            QCOMPARE(answerOf(server->call(kPlanObject, "ExecStpConsPlan", monthPlan("_0101_0102_0103_"))).toString().size(), 10);
        DirectConnection check(m_url);
        QTRY_COMPARE_WITH_TIMEOUT(check.scalar("SELECT COUNT(*) FROM CONSPLAN").toInt() + check.scalar("SELECT COUNT(*) FROM ITCONSPLANREAL").toInt(), 0, 20000);
        for (harness::ServerProcess *server : {&first, &second}) {
            const QString log = server->output();
            QVERIFY2(!log.contains("Erro") && !log.contains("ocorrência"), qPrintable(log));
        }
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TstServerDeploy onSqlite(false);
    int failures = QTest::qExec(&onSqlite, argc, argv);
    TstServerDeploy onPostgres(true);
    failures += QTest::qExec(&onPostgres, argc, argv);
    return failures;
}

#include "tst_serverdeploy.moc"
