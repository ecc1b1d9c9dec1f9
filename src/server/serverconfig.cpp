#include "server/serverconfig.h"

#include "server/serverlog.h"
#include "wire/rpcmessage.h"
#include "wire/secretfile.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace server {

std::optional<qint64> parseDuration(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,9})([smhd]?)$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 value = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    const qint64 scale = unit == QLatin1String("m") ? 60 : unit == QLatin1String("h") ? 3600 : unit == QLatin1String("d") ? 86400 : 1;
    if (value <= 0)
        return std::nullopt;
    return value * scale;
}

std::optional<QPair<QHostAddress, quint16>> parseListenAddress(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return std::nullopt;
    QHostAddress address;
    if (host == QLatin1String("localhost"))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (!address.setAddress(host))
        return std::nullopt;
    return qMakePair(address, quint16(port));
}

// ---- configuration file ----
// A database address with a password in it, which makes its configuration file a secret.
static bool holdsPassword(const QString &databaseAddress)
{
    const auto url = wire::DatabaseUrl::parse(databaseAddress);
    return url && !url->password.isEmpty();
}

std::optional<QStringList> argumentsFromConfigFile(const QString &path, const QStringList &valueOptions,
                                                   const QStringList &switchOptions, QString *error)
{
    if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        *error = QStringLiteral("arquivo de configuração não encontrado ou sem permissão de leitura: %1").arg(path);
        return std::nullopt;
    }
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("arquivo de configuração inválido: %1").arg(path);
        return std::nullopt;
    }
    static const QString section = QStringLiteral("servidor/");
    QStringList arguments;
    for (const QString &key : ini.allKeys()) {
        const QString name = key.startsWith(section) ? key.mid(section.size()) : QString();
        // A value with commas comes back as a list; it is one text here, as on the command line.
        const QString value = ini.value(key).toStringList().join(QLatin1Char(','));
        if (name == QLatin1String("database") && holdsPassword(value) && QFileInfo(path).permissions() & QFileDevice::ReadOther) {
            *error = QStringLiteral("o arquivo de configuração %1 traz a senha do banco e está legível por outros usuários; "
                                    "restrinja-o com: chmod 640 %1").arg(path);
            return std::nullopt;
        }
        if (valueOptions.contains(name)) {
            arguments << QStringLiteral("--") + name << value;
        } else if (switchOptions.contains(name)) {
            if (value != QLatin1String("true") && value != QLatin1String("false")) {
                *error = QStringLiteral("valor inválido para %1 em %2: %3 (use true ou false)").arg(name, path, value);
                return std::nullopt;
            }
            if (value == QLatin1String("true"))
                arguments << QStringLiteral("--") + name;
        } else {
            *error = QStringLiteral("chave desconhecida em %1: %2 (use a seção [servidor] e os nomes longos das opções, sem os traços iniciais)")
                         .arg(path, key);
            return std::nullopt;
        }
    }
    return arguments;
}
// ---- end of configuration file ----

qint64 ServerConfig::sweepIntervalSeconds() const
{
    return qBound(qint64(1), sweepAgeSeconds / 2, qint64(600));
}

namespace {

// What an option does with its value (a switch's is "true"): nothing when taken, else why not.
using TakeValue = std::function<std::optional<QString>(const QString &value, ServerConfig &config)>;

// One option: its names, help text and value name (none for a switch), whether it acts once
// (a command that ends the program, never set by the configuration file), and what it sets.
struct OptionRow {
    QStringList names;
    QString description;
    QString valueName;
    bool action = false;
    TakeValue take;
};

OptionRow setting(const char *name, const QString &description, const char *valueName, TakeValue take)
{
    return {{QString::fromLatin1(name)}, description, QString::fromUtf8(valueName), false, std::move(take)};
}

OptionRow action(const char *name, const QString &description, const char *valueName, TakeValue take)
{
    return {{QString::fromLatin1(name)}, description, QString::fromUtf8(valueName), true, std::move(take)};
}

TakeValue text(QString ServerConfig::*field)
{
    return [=](const QString &value, ServerConfig &config) -> std::optional<QString> {
        config.*field = value;
        return std::nullopt;
    };
}

// A whole number from `minimum` to `maximum`, handed to `set`.
TakeValue number(const char *name, qint64 minimum, qint64 maximum, std::function<void(ServerConfig &, qint64)> set)
{
    return [=](const QString &value, ServerConfig &config) -> std::optional<QString> {
        bool parsed = false;
        const qint64 n = value.toLongLong(&parsed);
        if (!parsed || n < minimum || n > maximum)
            return QStringLiteral("valor inválido para --%1: %2 (de %3 a %4)").arg(QLatin1String(name), value).arg(minimum).arg(maximum);
        set(config, n);
        return std::nullopt;
    };
}

// A duration in seconds ("90s", "30m", "2h"...), handed to `set`; `examples` end the refusal.
TakeValue duration(const char *name, const char *examples, std::function<void(ServerConfig &, qint64)> set)
{
    return [=](const QString &value, ServerConfig &config) -> std::optional<QString> {
        const auto seconds = parseDuration(value);
        if (!seconds)
            return QStringLiteral("duração inválida em --%1: %2 (use por exemplo %3)").arg(QLatin1String(name), value, QString::fromUtf8(examples));
        set(config, *seconds);
        return std::nullopt;
    };
}

void setAdmin(ServerConfig &config, ServerConfig::Admin admin, const QString &code)
{
    config.admin = admin;
    config.operatorAccount.code = code.trimmed().toUpper();
}

std::optional<QString> nothingToTake(const QString &, ServerConfig &)
{
    return std::nullopt;
}

using Admin = ServerConfig::Admin;

// Every option, in the order of the help text QCommandLineParser makes of them.
const QList<OptionRow> kOptionRows{
    {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Mostra esta ajuda."), {}, true, nothingToTake},
    setting("database", QStringLiteral("Banco de dados: sqlite:ARQUIVO ou postgresql://usuario:senha@host:porta/banco."), "endereço",
            [](const QString &value, ServerConfig &config) -> std::optional<QString> {
                QString error;
                const auto url = wire::DatabaseUrl::parse(value, &error);
                if (!url)
                    return error;
                config.database.url = *url;
                return std::nullopt;
            }),
    // Kept off the command line, which any local user reads in /proc; taken after --database.
    setting("database-password-file",
            QStringLiteral("Arquivo com a senha do banco PostgreSQL (legível só pelo dono), no lugar da senha no endereço de --database."),
            "arquivo",
            [](const QString &value, ServerConfig &config) -> std::optional<QString> {
                if (config.database.url.kind != wire::DatabaseUrl::Kind::Postgres)
                    return QStringLiteral("--database-password-file só vale com --database postgresql://...");
                if (!config.database.url.password.isEmpty())
                    return QStringLiteral("a senha do banco veio no endereço de --database e em --database-password-file; deixe só o arquivo");
                QString error;
                const auto content = wire::readOwnerOnlyFile(value, QStringLiteral("arquivo da senha do banco"), 4096, &error);
                if (!content)
                    return error;
                config.database.url.password = QString::fromUtf8(*content).remove(QRegularExpression(QStringLiteral("[\\r\\n]+$")));
                if (config.database.url.password.isEmpty())
                    return QStringLiteral("o arquivo da senha do banco %1 está vazio").arg(value);
                return std::nullopt;
            }),
    action("create-demo", QStringLiteral("Cria (ou recria, apagando o que houver) o banco de demonstração e termina."), "",
           [](const QString &, ServerConfig &config) -> std::optional<QString> {
               config.createDemo = true;
               return std::nullopt;
           }),
    setting("branches", QStringLiteral("Com --create-demo: número de escolas da central principal (padrão 14)."), "n",
            number("branches", 1, 8000, [](ServerConfig &c, qint64 n) { c.demo.branches = int(n); })),
    setting("centrals", QStringLiteral("Com --create-demo: número de centrais completas, cada uma com --branches escolas (padrão 1, até 9)."), "n",
            number("centrals", 1, demo::kMaxCentrals, [](ServerConfig &c, qint64 n) { c.demo.centrals = int(n); })),
    setting("days", QStringLiteral("Com --create-demo: dias de histórico (padrão 365)."), "n",
            number("days", 1, 3660, [](ServerConfig &c, qint64 n) { c.demo.days = int(n); })),
    setting("first-day", QStringLiteral("Com --create-demo: primeiro dia do histórico, AAAA-MM-DD (padrão 2025-01-01)."), "data",
            [](const QString &value, ServerConfig &config) -> std::optional<QString> {
                config.demo.firstDay = QDate::fromString(value, Qt::ISODate);
                if (!config.demo.firstDay.isValid())
                    return QStringLiteral("data inválida em --first-day: %1 (use AAAA-MM-DD)").arg(value);
                return std::nullopt;
            }),
    setting("listen",
            QStringLiteral("Endereço e porta de escuta (padrão 127.0.0.1:%1; porta 0 escolhe uma livre).").arg(wire::kDefaultServerPort),
            "endereço:porta",
            [](const QString &value, ServerConfig &config) -> std::optional<QString> {
                const auto address = parseListenAddress(value);
                if (!address)
                    return QStringLiteral("endereço de escuta inválido: %1 (use 127.0.0.1:PORTA)").arg(value);
                config.address = address->first;
                config.port = address->second;
                return std::nullopt;
            }),
    setting("allow-remote",
            QStringLiteral("Permite escutar em endereço que não seja de loopback (use --tls-cert/--tls-key ou um proxy com TLS na frente)."),
            "",
            [](const QString &, ServerConfig &config) -> std::optional<QString> {
                config.allowRemote = true;
                return std::nullopt;
            }),
    // Without a token file only operators' sessions are served: the shared token is for machines.
    setting("token-file",
            QStringLiteral("Arquivo com a credencial (token) compartilhada do uso máquina a máquina (16 caracteres ou mais, legível "
                           "só pelo dono); sem ele só as sessões dos operadores são atendidas."),
            "arquivo", text(&ServerConfig::tokenFile)),
    setting("reports-dir",
            QStringLiteral("Pasta dos layouts de relatório cujas consultas o servidor executa (padrão: a pasta reports ao lado do "
                           "programa, ou ../share/zub-server/reports)."),
            "pasta", text(&ServerConfig::reportsDir)),
    setting("audit-spool",
            QStringLiteral("Arquivo onde as linhas da auditoria esperam pelo banco indisponível e sobrevivem a uma parada (padrão: "
                           "ao lado do arquivo SQLite; no PostgreSQL, na pasta de estado do serviço)."),
            "arquivo", text(&ServerConfig::auditSpool)),
    setting("sweep-age",
            QStringLiteral("Idade a partir da qual planos e listas temporários são apagados: 90s, 30m, 2h, 1d (padrão 2h)."), "duração",
            duration("sweep-age", "90s, 30m, 2h ou 1d", [](ServerConfig &c, qint64 age) {
                // Shorter than a report's life, the sweep can delete a plan between its preparation
                // and its queries; tests sweep in seconds, so this warns rather than refuses.
                if (age < 10 * 60)
                    QTextStream(stderr) << QStringLiteral("zub-server: aviso: --sweep-age abaixo de 10m pode apagar os dados de um relatório ainda em uso.\n");
                c.sweepAgeSeconds = age;
            })),
    setting("threads", QStringLiteral("Threads que preparam planos e listas (padrão 4)."), "n",
            number("threads", 1, 64, [](ServerConfig &c, qint64 n) { c.limits.threads = unsigned(n); })),
    setting("max-connections", QStringLiteral("Conexões simultâneas (padrão 256)."), "n",
            number("max-connections", 1, 10000, [](ServerConfig &c, qint64 n) { c.limits.guard.maxConnections = unsigned(n); })),
    setting("per-address", QStringLiteral("Conexões simultâneas de um mesmo endereço (padrão 128)."), "n",
            number("per-address", 1, 10000, [](ServerConfig &c, qint64 n) { c.limits.guard.perAddress = unsigned(n); })),
    setting("max-body", QStringLiteral("Tamanho máximo do corpo de uma requisição em bytes (padrão 1048576)."), "bytes",
            number("max-body", 1024, 256 * 1024 * 1024, [](ServerConfig &c, qint64 n) { c.limits.maxBody = n; })),
    setting("bodies-memory", QStringLiteral("Bytes de todos os corpos de requisição em recepção juntos (padrão 67108864)."), "bytes",
            number("bodies-memory", 1 << 20, qint64(16) << 30, [](ServerConfig &c, qint64 n) { c.limits.guard.bodiesMemory = n; })),
    setting("timeout", QStringLiteral("Segundos até fechar uma conexão ociosa (padrão 30)."), "segundos",
            number("timeout", 1, 3600, [](ServerConfig &c, qint64 n) { c.limits.timeoutSeconds = unsigned(n); })),
    setting("head-timeout",
            QStringLiteral("Segundos para chegar o cabeçalho de uma requisição, desde a conexão ou a resposta anterior (padrão 10)."),
            "segundos", number("head-timeout", 1, 3600, [](ServerConfig &c, qint64 n) { c.limits.guard.headTimeoutMs = 1000 * n; })),
    setting("body-timeout", QStringLiteral("Segundos para chegar o corpo de uma requisição, depois do cabeçalho (padrão 20)."),
            "segundos", number("body-timeout", 1, 3600, [](ServerConfig &c, qint64 n) { c.limits.guard.bodyTimeoutMs = 1000 * n; })),
    setting("busy-timeout",
            QStringLiteral("Milissegundos de espera por um banco ocupado por outra escrita antes de responder \"Servidor ocupado\" "
                           "(padrão 5000)."),
            "ms", number("busy-timeout", 0, 600000, [](ServerConfig &c, qint64 n) { c.database.busyTimeoutMs = int(n); })),
    setting("statement-timeout", QStringLiteral("Segundos que uma chamada pode durar antes de ser interrompida (padrão 120)."),
            "segundos", number("statement-timeout", 1, 86400, [](ServerConfig &c, qint64 n) { c.limits.callTimeoutMs = 1000 * n; })),
    setting("log-level",
            QStringLiteral("Registro em stderr: error (ocorrências), warning (e recusas por limite), info (e uma linha por chamada; "
                           "padrão) ou debug."),
            "nível",
            [](const QString &value, ServerConfig &config) -> std::optional<QString> {
                const auto level = parseLogLevel(value);
                if (!level)
                    return QStringLiteral("nível inválido em --log-level: %1 (use error, warning, info ou debug)").arg(value);
                config.logLevel = *level;
                return std::nullopt;
            }),
    action("config",
           QStringLiteral("Arquivo de configuração INI (padrão %1, quando existe); as opções da linha de comando prevalecem sobre ele.")
               .arg(QLatin1String(kDefaultConfigFile)),
           "arquivo", nothingToTake),
    action("backup", QStringLiteral("Copia o banco SQLite, mesmo em uso, para ARQUIVO (cópia consistente) e termina."), "arquivo",
           text(&ServerConfig::backupFile)),
    setting("tls-cert", QStringLiteral("Certificado do servidor (PEM, com a cadeia) para atender em HTTPS; exige --tls-key."),
            "arquivo", text(&ServerConfig::tlsCertFile)),
    setting("tls-key", QStringLiteral("Chave privada do certificado (PEM, sem senha)."), "arquivo", text(&ServerConfig::tlsKeyFile)),
    action("add-operator",
           QStringLiteral("Cadastra o operador (com --name, --branch e --role; a senha vem da entrada padrão) e termina."), "código",
           [](const QString &value, ServerConfig &config) -> std::optional<QString> {
               setAdmin(config, Admin::AddOperator, value);
               return std::nullopt;
           }),
    action("name", QStringLiteral("Com --add-operator: nome do operador."), "nome",
           [](const QString &value, ServerConfig &config) -> std::optional<QString> {
               config.operatorAccount.name = value;
               return std::nullopt;
           }),
    action("branch", QStringLiteral("Com --add-operator: filial do operador."), "filial",
           [](const QString &value, ServerConfig &config) -> std::optional<QString> {
               config.operatorAccount.branch = value.trimmed();
               return std::nullopt;
           }),
    action("role", QStringLiteral("Com --add-operator: escola (só a sua filial), central (a central e suas filiais) ou administrador."),
           "papel",
           [](const QString &value, ServerConfig &config) -> std::optional<QString> {
               const auto role = parseRole(value);
               if (!role)
                   return QStringLiteral("informe --role escola, central ou administrador");
               config.operatorAccount.role = *role;
               return std::nullopt;
           }),
    action("set-password", QStringLiteral("Troca a senha do operador (lida da entrada padrão), desbloqueia-o e termina."), "código",
           [](const QString &value, ServerConfig &config) -> std::optional<QString> {
               setAdmin(config, Admin::SetPassword, value);
               return std::nullopt;
           }),
    action("disable-operator", QStringLiteral("Desativa o operador, encerra suas sessões e termina."), "código",
           [](const QString &value, ServerConfig &config) -> std::optional<QString> {
               setAdmin(config, Admin::DisableOperator, value);
               return std::nullopt;
           }),
    action("list-operators", QStringLiteral("Lista os operadores e termina."), "",
           [](const QString &, ServerConfig &config) -> std::optional<QString> {
               config.admin = Admin::ListOperators;
               return std::nullopt;
           }),
    action("audit", QStringLiteral("Lista a auditoria das execuções de relatório e termina."), "",
           [](const QString &, ServerConfig &config) -> std::optional<QString> {
               config.admin = Admin::Audit;
               return std::nullopt;
           }),
    action("since", QStringLiteral("Com --audit: a partir desta data, DD/MM/AAAA ou AAAA-MM-DD."), "data",
           [](const QString &value, ServerConfig &config) -> std::optional<QString> {
               QDate day = QDate::fromString(value, QStringLiteral("dd/MM/yyyy"));
               if (!day.isValid())
                   day = QDate::fromString(value, Qt::ISODate);
               if (!day.isValid())
                   return QStringLiteral("data inválida em --since: %1 (use DD/MM/AAAA)").arg(value);
               config.auditSince = day.startOfDay().toUTC();
               return std::nullopt;
           }),
    setting("session-idle", QStringLiteral("Tempo sem uso que encerra uma sessão: 90s, 30m, 2h (padrão 30m)."), "duração",
            duration("session-idle", "90s, 30m ou 2h", [](ServerConfig &c, qint64 s) { c.sessions.idleSeconds = s; })),
    setting("session-max", QStringLiteral("Duração máxima de uma sessão (padrão 10h)."), "duração",
            duration("session-max", "90s, 30m ou 2h", [](ServerConfig &c, qint64 s) { c.sessions.absoluteSeconds = s; })),
    setting("sign-in-failures",
            QStringLiteral("Entradas erradas de um mesmo endereço em 15 minutos além das quais cada nova tentativa dele espera cada "
                           "vez mais, até 1 min (padrão 30; 0: sem limite)."),
            "n", number("sign-in-failures", 0, 10000, [](ServerConfig &c, qint64 n) { c.sessions.failuresPerAddress = unsigned(n); })),
    setting("sign-ins-per-minute",
            QStringLiteral("Entradas de um mesmo operador por minuto (padrão 30); de um mesmo endereço, dez vezes isso."), "n",
            number("sign-ins-per-minute", 1, 100000, [](ServerConfig &c, qint64 n) { c.sessions.signInsPerMinute = unsigned(n); })),
    setting("sessions-per-operator",
            QStringLiteral("Sessões abertas de um mesmo operador; uma nova encerra a mais antiga (padrão 10)."), "n",
            number("sessions-per-operator", 1, 10000, [](ServerConfig &c, qint64 n) { c.sessions.sessionsPerOperator = unsigned(n); })),
    setting("audit-days",
            QStringLiteral("Dias que a auditoria (AUDITORIA) guarda cada linha; as mais antigas são removidas com os dados "
                           "temporários (padrão 0: guarda tudo)."),
            "dias", number("audit-days", 0, 36500, [](ServerConfig &c, qint64 n) { c.auditRetentionDays = int(n); })),
    setting("trusted-proxy",
            QStringLiteral("Endereço do proxy reverso (nginx) na frente do servidor: das chamadas dele, o cliente é o último "
                           "endereço de X-Forwarded-For."),
            "endereço",
            [](const QString &value, ServerConfig &config) -> std::optional<QString> {
                config.trustedProxy = QHostAddress(value);
                if (config.trustedProxy.isNull())
                    return QStringLiteral("endereço de proxy inválido: %1 (use um endereço IP, por exemplo 127.0.0.1)").arg(value);
                return std::nullopt;
            }),
};

// Reads the configuration file into the parser, before the command line so that it wins.
std::optional<QString> readConfigFile(QCommandLineParser &parser, const QStringList &arguments)
{
    const QString configPath = parser.isSet(QStringLiteral("config")) ? parser.value(QStringLiteral("config"))
        : QFileInfo::exists(QLatin1String(kDefaultConfigFile))        ? QString::fromLatin1(kDefaultConfigFile)
                                                                       : QString();
    if (configPath.isEmpty())
        return std::nullopt;
    QStringList valueOptions, switchOptions;
    for (const OptionRow &row : kOptionRows) {
        if (!row.action)
            (row.valueName.isEmpty() ? switchOptions : valueOptions) << row.names.constLast();
    }
    QString fileError;
    const auto fromFile = argumentsFromConfigFile(configPath, valueOptions, switchOptions, &fileError);
    if (!fromFile)
        return fileError;
    if (!parser.parse(arguments.mid(0, 1) + *fromFile + arguments.mid(1)))
        return parser.errorText();
    return std::nullopt;
}

// What holds between options, once each has been taken: for a demo or a backup, an operator
// command, or the server itself.
std::optional<QString> crossCheck(const QCommandLineParser &parser, ServerConfig &config)
{
    if (config.createDemo && !config.backupFile.isEmpty())
        return QStringLiteral("use --create-demo e --backup em execuções separadas");
    if (config.demo.centrals > 1 && config.demo.branches > demo::kMaxSchoolsBesideOtherCentrals)
        return QStringLiteral("com --centrals, --branches vai até %1").arg(demo::kMaxSchoolsBesideOtherCentrals);
    if (config.createDemo || !config.backupFile.isEmpty())
        return std::nullopt;
    const QStringList adminOptions{QStringLiteral("add-operator"), QStringLiteral("set-password"), QStringLiteral("disable-operator"),
                                   QStringLiteral("list-operators"), QStringLiteral("audit")};
    if (std::count_if(adminOptions.begin(), adminOptions.end(), [&](const QString &name) { return parser.isSet(name); }) > 1)
        return QStringLiteral("use só um de --add-operator, --set-password, --disable-operator, --list-operators e --audit");
    if (config.admin == Admin::AddOperator && !parser.isSet(QStringLiteral("role")))
        return QStringLiteral("informe --role escola, central ou administrador");
    if (config.admin == Admin::AddOperator && config.operatorAccount.branch.isEmpty())
        return QStringLiteral("informe a filial do operador com --branch");
    if (config.admin != Admin::None)
        return std::nullopt;

    if (!parser.isSet(QStringLiteral("listen")))
        config.port = wire::kDefaultServerPort;
    if (!config.address.isLoopback() && !config.allowRemote)
        return QStringLiteral("o endereço %1 não é de loopback; para aceitar conexões de fora use também --allow-remote")
            .arg(config.address.toString());
    if (config.tlsCertFile.isEmpty() != config.tlsKeyFile.isEmpty())
        return QStringLiteral("--tls-cert e --tls-key vão juntos: informe o certificado e a chave");
    if (config.allowRemote && config.tlsCertFile.isEmpty())
        QTextStream(stderr) << QStringLiteral("zub-server: aviso: --allow-remote sem --tls-cert: credenciais e dados trafegam sem "
                                              "criptografia; use --tls-cert/--tls-key ou um proxy com TLS na frente.\n");
    return std::nullopt;
}

} // namespace

std::optional<ServerConfig> ServerConfig::fromArguments(const QStringList &arguments, QString *output, int *exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Servidor de aplicação do relatório Custo Planejado X Realizado: atende os objetos\n"
        "\"Zub01100.rdmCustoPlanXReal\" e \"Cus00000.rdmCustProd\" em JSON-RPC sobre HTTP."));
    for (const OptionRow &row : kOptionRows)
        parser.addOption(QCommandLineOption(row.names, row.description, row.valueName));

    auto refuse = [&](const QString &message) -> std::optional<ServerConfig> {
        *output = QStringLiteral("zub-server: %1\nUse --help para ver as opções.").arg(message);
        *exitCode = 2;
        return std::nullopt;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        *output = parser.helpText();
        *exitCode = 0;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("argumento não reconhecido: %1").arg(parser.positionalArguments().first()));
    if (const auto fileError = readConfigFile(parser, arguments))
        return refuse(*fileError);
    if (!parser.isSet(QStringLiteral("database")))
        return refuse(QStringLiteral("informe o banco de dados com --database sqlite:ARQUIVO ou --database postgresql://..."));

    ServerConfig config;
    for (const OptionRow &row : kOptionRows) {
        const QString &name = row.names.constLast();
        if (!parser.isSet(name))
            continue;
        if (const auto why = row.take(row.valueName.isEmpty() ? QStringLiteral("true") : parser.value(name), config))
            return refuse(*why);
    }
    config.database.statementTimeoutMs = int(config.limits.callTimeoutMs);
    if (const auto why = crossCheck(parser, config))
        return refuse(*why);
    return config;
}

} // namespace server
