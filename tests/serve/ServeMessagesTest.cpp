// What the service says on MQTT and on /metrics, and how it reads its listen addresses and broker.
#include "serve/ListenAddress.h"
#include "serve/Metrics.h"
#include "serve/MqttBridge.h"
#include "serve/MqttMessages.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

TEST(ServeMessages, SetCommandsAreTakenOrRefusedWithAReason)
{
    const struct
    {
        const char* topic;
        const char* payload;
        bool taken;
        double value;
    } rows[] = {
        {"tarnwell/u/set/voltage", "12.5", true, 12.5},   {"tarnwell/u/set/current", " 0.250\n", true, 0.25},
        {"tarnwell/u/set/output", "on", true, 1.0},       {"tarnwell/u/set/output", "false", true, 0.0},
        {"tarnwell/u/set/voltage", "abc", false, 0},      {"tarnwell/u/set/voltage", "", false, 0},
        {"tarnwell/u/set/voltage", "5V", false, 0},       {"tarnwell/u/set/voltage", "nan", false, 0},
        {"tarnwell/u/set/output", "maybe", false, 0},     {"tarnwell/u/set/power", "1", false, 0},
        {"tarnwell/other/set/voltage", "1", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.topic) + " " + row.payload);
        QString why;
        const auto command = mqttmsg::ParseSet(QStringLiteral("u"), QString::fromLatin1(row.topic), row.payload, &why);
        EXPECT_EQ(command.has_value(), row.taken);
        EXPECT_EQ(why.isEmpty(), row.taken);
        if (command) {
            EXPECT_DOUBLE_EQ(command->value, row.value);
        }
    }
    EXPECT_EQ(mqttmsg::ServiceId(QStringLiteral("RIGOL TECHNOLOGIES,DP832,DP8C1234,00.01")),
              QStringLiteral("rigol-technologies-dp832-dp8c1234-00-01"));
    EXPECT_EQ(mqttmsg::ServiceId(QStringLiteral(" ,;")), QStringLiteral("supply"));
}

TEST(ServeMessages, StateDiscoveryAndMetricsDescribeTheSameSupply)
{
    CServiceState state;
    state.bLinked = true;
    state.nSample = 12;
    state.nSamples = 12;
    state.fVolts = 5.0f;
    state.fAmps = 0.5f;
    state.bCv = true;
    state.bOutput = true;
    EXPECT_EQ(mqttmsg::StatePayload(state),
              R"({"t":12,"v":5.00,"i":0.500,"mode":"CV","out":true,"protect":null,"vset":null,"iset":null})");

    const auto discovery = mqttmsg::DiscoveryMessages(QStringLiteral("u"), QStringLiteral("DP832"), 30.0, 3.0);
    ASSERT_EQ(discovery.size(), 5u) << "two sensors, two numbers, one switch";
    for (const auto& message : discovery) {
        const QJsonObject config = QJsonDocument::fromJson(message.payload).object();
        EXPECT_TRUE(message.strTopic.startsWith(QStringLiteral("homeassistant/"))) << message.strTopic.toStdString();
        EXPECT_EQ(config.value(QStringLiteral("state_topic")).toString(), mqttmsg::StateTopic(QStringLiteral("u")));
        if (config.contains(QStringLiteral("max"))) {
            EXPECT_GT(config.value(QStringLiteral("max")).toDouble(), 2.0);
        }
    }

    const QByteArray metrics = MetricsText(state, QStringLiteral("u\"1"));
    EXPECT_TRUE(metrics.contains("tarnwell_voltage_volts{unit=\"u\\\"1\"} 5.00\n"));
    EXPECT_TRUE(metrics.contains("tarnwell_output_on{unit=\"u\\\"1\"} 1\n"));
    EXPECT_TRUE(metrics.contains("# TYPE tarnwell_samples_total counter\n"));
    state.bLinked = false;
    EXPECT_FALSE(MetricsText(state, QStringLiteral("u")).contains("tarnwell_voltage_volts"))
        << "no reading is no zero";
}

TEST(ServeMessages, ListenAddressesAndBrokersAreReadOrRefused)
{
    const struct
    {
        const char* text;
        bool ok;
        quint16 port;
        bool both;
    } listens[] = {{"127.0.0.1:5025", true, 5025, false}, {"[::1]:9100", true, 9100, false}, {"localhost:0", true, 0, true},
                   {"5025", true, 5025, true},            {"0.0.0.0:80", true, 80, false},   {"[::]", false, 0, false},
                   {"host:5025", false, 0, false},        {"1.2.3.4:70000", false, 0, false}, {"1.2.3.4:-1", false, 0, false}};
    for (const auto& row : listens) {
        SCOPED_TRACE(row.text);
        const auto listen = CListenAddress::Read(QString::fromLatin1(row.text), nullptr);
        ASSERT_EQ(listen.has_value(), row.ok);
        if (listen) {
            EXPECT_EQ(listen->nPort, row.port);
            EXPECT_EQ(listen->bBothLoopbacks, row.both);
        }
    }
    qputenv("TARNWELL_MQTT_CREDENTIALS", "/nonexistent/mqtt.conf");
    QString why;
    EXPECT_FALSE(CMqttSettings::Read(QStringLiteral("mqtt://broker"), &why)) << "a named file that cannot be read";
    qunsetenv("TARNWELL_MQTT_CREDENTIALS");
    qputenv("XDG_CONFIG_HOME", "/nonexistent");
    qputenv("TARNWELL_MQTT_USER", "lab");
    const auto tls = CMqttSettings::Read(QStringLiteral("mqtts://broker"), &why);
    ASSERT_TRUE(tls);
    EXPECT_EQ(tls->nPort, 8883);
    EXPECT_EQ(tls->strUser, QStringLiteral("lab"));
    EXPECT_FALSE(CMqttSettings::Read(QStringLiteral("mqtt://lab:secret@broker"), &why));
    EXPECT_TRUE(why.contains(QStringLiteral("command line"))) << why.toStdString();
    EXPECT_FALSE(CMqttSettings::Read(QStringLiteral("http://broker"), &why));
    qunsetenv("TARNWELL_MQTT_USER");
    qunsetenv("XDG_CONFIG_HOME");
}
