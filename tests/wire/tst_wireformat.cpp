#include "wire/databaseurl.h"
#include "wire/datapacket.h"
#include "wire/rpcmessage.h"
#include "wire/wirevalue.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TstWireFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesTravelAsTheWireSays_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("string") << QVariant(QStringLiteral("Almoço")) << QByteArray("[\"Almoço\"]");
        QTest::newRow("date") << QVariant(QDate(2026, 3, 1)) << QByteArray("[\"2026-03-01\"]");
        QTest::newRow("integer") << QVariant(qint64(42)) << QByteArray("[42]");
        QTest::newRow("unassigned") << QVariant() << QByteArray("[null]");
        QTest::newRow("variant array") << QVariant(QVariantList{QStringLiteral("0000000001"), QVariant(), 3})
                                       << QByteArray("[[\"0000000001\",null,3]]");
    }
    void valuesTravelAsTheWireSays()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, json);
        QCOMPARE(QJsonDocument(QJsonArray{wire::toJson(value)}).toJson(QJsonDocument::Compact), json);
    }

    void integersComeBackAsIntegers()
    {
        const QVariant back = wire::fromJson(QJsonValue(7));
        QCOMPARE(back.typeId(), QMetaType::LongLong);
        QCOMPARE(wire::fromJson(QJsonValue(2.5)).toDouble(), 2.5);
        QVERIFY(!wire::fromJson(QJsonValue::Null).isValid());
    }

    void requestCarriesPositionalParams()
    {
        wire::RpcRequest request;
        request.id = 7;
        request.method = QStringLiteral("GetFiliAgreg");
        request.params = QJsonArray{"F", "", "CE01", ""};
        QCOMPARE(request.encode(),
                 QByteArray(R"({"id":7,"jsonrpc":"2.0","method":"GetFiliAgreg","params":["F","","CE01",""]})"));
        wire::RpcError error;
        const auto back = wire::RpcRequest::decode(request.encode(), &error);
        QVERIFY(back);
        QCOMPARE(back->params, request.params);
    }

    void malformedRequestsAreRefusedWithTheirCode_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("code");
        QTest::newRow("not json") << QByteArray("{\"jsonrpc\":") << int(wire::ParseError);
        QTest::newRow("array") << QByteArray("[1,2]") << int(wire::InvalidRequest);
        QTest::newRow("no version") << QByteArray(R"({"id":1,"method":"x","params":[]})") << int(wire::InvalidRequest);
        QTest::newRow("no method") << QByteArray(R"({"jsonrpc":"2.0","id":1,"params":[]})") << int(wire::InvalidRequest);
        QTest::newRow("named params") << QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"x","params":{"a":1}})")
                                      << int(wire::InvalidParams);
        QTest::newRow("object id") << QByteArray(R"({"jsonrpc":"2.0","id":{},"method":"x"})") << int(wire::InvalidRequest);
    }
    void malformedRequestsAreRefusedWithTheirCode()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, code);
        wire::RpcError error;
        QVERIFY(!wire::RpcRequest::decode(body, &error));
        QCOMPARE(error.code, code);
        QVERIFY(!error.message.isEmpty());
    }

    void responseCarriesAnswerAndWrittenBackVars()
    {
        const auto response = wire::RpcResponse::success(7, wire::envelope::ok("x"), {{0, QJsonValue("A")}});
        const QByteArray body = response.encode();
        QVERIFY(body.contains(R"("vars":{"0":"A"})"));
        QString problem;
        const auto back = wire::RpcResponse::decode(body, &problem);
        QVERIFY2(back, qPrintable(problem));
        QCOMPARE(back->vars.value(0).toString(), QStringLiteral("A"));
        QCOMPARE(back->answer.toObject().value("data").toString(), QStringLiteral("x"));
        QVERIFY(!back->error);
    }

    void malformedResponsesAreDetected_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html") << QByteArray("<html>502</html>");
        QTest::newRow("neither result nor error") << QByteArray(R"({"jsonrpc":"2.0","id":1})");
        QTest::newRow("result without answer") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{}})");
        QTest::newRow("vars not keyed by position") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{"answer":1,"vars":{"a":1}}})");
    }
    void malformedResponsesAreDetected()
    {
        QFETCH(QByteArray, body);
        QString problem;
        QVERIFY(!wire::RpcResponse::decode(body, &problem));
        QVERIFY(!problem.isEmpty());
    }

    void packetRoundTripAndShapeChecks()
    {
        wire::DataPacket packet;
        packet.fields = {{"CDFILIAL", "string", 4}, {"NMFILIAL", "string", 30}};
        packet.rows = {{"0001", "EM Jardim"}, {"0002", QVariant()}};
        const auto back = wire::DataPacket::fromJson(packet.toJson());
        QVERIFY(back);
        QCOMPARE(back->fields.size(), 2);
        QCOMPARE(back->fields[0].size, 4);
        QCOMPARE(back->value(0, "nmfilial").toString(), QStringLiteral("EM Jardim"));
        QVERIFY(!back->value(1, "NMFILIAL").isValid());

        QString problem;
        QJsonObject ragged = packet.toJson();
        ragged["rows"] = QJsonArray{QJsonArray{"0001"}};
        QVERIFY(!wire::DataPacket::fromJson(ragged, &problem));
        QVERIFY(problem.contains("colunas"));
    }

    void databaseAddresses()
    {
        const auto sqlite = wire::DatabaseUrl::parse("sqlite:/tmp/demo.db");
        QVERIFY(sqlite);
        QCOMPARE(sqlite->qtDriver(), QStringLiteral("QSQLITE"));
        QCOMPARE(sqlite->path, QStringLiteral("/tmp/demo.db"));

        const auto pg = wire::DatabaseUrl::parse("postgresql://zub:s%40gredo@127.0.0.1:5433/merenda");
        QVERIFY(pg);
        QCOMPARE(pg->password, QStringLiteral("s@gredo"));
        QCOMPARE(pg->port, 5433);
        QCOMPARE(pg->database, QStringLiteral("merenda"));
        QVERIFY(!pg->display().contains("gredo"));

        QString error;
        QVERIFY(!wire::DatabaseUrl::parse("mysql://x/y", &error));
        QVERIFY(error.contains("sqlite:"));
        QVERIFY(!wire::DatabaseUrl::parse("postgresql://127.0.0.1:5433/", &error));
    }
};

QTEST_APPLESS_MAIN(TstWireFormat)
#include "tst_wireformat.moc"
