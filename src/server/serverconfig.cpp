#include "server/serverconfig.h"

#include "server/serverlog.h"
#include "wire/rpcmessage.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <QRegularExpression>

#include <algorithm>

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

std::optional<ServerConfig> ServerConfig::fromArguments(const QStringList &arguments, QString *output, int *exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Servidor de aplicação do relatório Custo Planejado X Realizado: atende os objetos\n"
        "\"Zub01100.rdmCustoPlanXReal\" e \"Cus00000.rdmCustProd\" em JSON-RPC sobre HTTP."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Mostra esta ajuda."));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("Banco de dados: sqlite:ARQUIVO ou postgresql://usuario:senha@host:porta/banco."),
                                      QStringLiteral("endereço"));
    const QCommandLineOption createDemo(QStringLiteral("create-demo"),
                                        QStringLiteral("Cria (ou recria, apagando o que houver) o banco de demonstração e termina."));
    const QCommandLineOption branches(QStringLiteral("branches"),
                                      QStringLiteral("Com --create-demo: número de escolas da central principal (padrão 14)."),
                                      QStringLiteral("n"));
    const QCommandLineOption centrals(QStringLiteral("centrals"),
                                      QStringLiteral("Com --create-demo: número de centrais completas, cada uma com --branches escolas (padrão 1, até 9)."),
                                      QStringLiteral("n"));
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("Com --create-demo: dias de histórico (padrão 365)."),
                                  QStringLiteral("n"));
    const QCommandLineOption firstDay(QStringLiteral("first-day"),
                                      QStringLiteral("Com --create-demo: primeiro dia do histórico, AAAA-MM-DD (padrão 2025-01-01)."),
                                      QStringLiteral("data"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Endereço e porta de escuta (padrão 127.0.0.1:%1; porta 0 escolhe uma livre).")
                                        .arg(wire::kDefaultServerPort),
                                    QStringLiteral("endereço:porta"));
    const QCommandLineOption allowRemote(QStringLiteral("allow-remote"),
                                         QStringLiteral("Permite escutar em endereço que não seja de loopback (use --tls-cert/--tls-key ou um proxy com TLS na frente)."));
    const QCommandLineOption tokenFile(QStringLiteral("token-file"),
                                       QStringLiteral("Arquivo com a credencial (token) compartilhada do uso máquina a máquina (16 "
                                                      "caracteres ou mais, legível só pelo dono); sem ele só as sessões dos "
                                                      "operadores são atendidas."),
                                       QStringLiteral("arquivo"));
    const QCommandLineOption reportsDir(QStringLiteral("reports-dir"),
                                        QStringLiteral("Pasta dos layouts de relatório cujas consultas o servidor executa (padrão: a pasta "
                                                       "reports ao lado do programa, ou ../share/zub-server/reports)."),
                                        QStringLiteral("pasta"));
    const QCommandLineOption sweepAge(QStringLiteral("sweep-age"),
                                      QStringLiteral("Idade a partir da qual planos e listas temporários são apagados: 90s, 30m, 2h, 1d (padrão 2h)."),
                                      QStringLiteral("duração"));
    const QCommandLineOption threads(QStringLiteral("threads"), QStringLiteral("Threads que preparam planos e listas (padrão 4)."),
                                     QStringLiteral("n"));
    const QCommandLineOption maxConnections(QStringLiteral("max-connections"),
                                            QStringLiteral("Conexões simultâneas (padrão 256)."), QStringLiteral("n"));
    const QCommandLineOption perAddress(QStringLiteral("per-address"),
                                        QStringLiteral("Conexões simultâneas de um mesmo endereço (padrão 128)."), QStringLiteral("n"));
    const QCommandLineOption headTimeout(QStringLiteral("head-timeout"),
                                         QStringLiteral("Segundos para chegar o cabeçalho de uma requisição, desde a conexão ou a resposta anterior (padrão 10)."),
                                         QStringLiteral("segundos"));
    const QCommandLineOption bodyTimeout(QStringLiteral("body-timeout"),
                                         QStringLiteral("Segundos para chegar o corpo de uma requisição, depois do cabeçalho (padrão 20)."),
                                         QStringLiteral("segundos"));
    const QCommandLineOption bodiesMemory(QStringLiteral("bodies-memory"),
                                          QStringLiteral("Bytes de todos os corpos de requisição em recepção juntos (padrão 67108864)."),
                                          QStringLiteral("bytes"));
    const QCommandLineOption statementTimeout(QStringLiteral("statement-timeout"),
                                              QStringLiteral("Segundos que uma chamada pode durar antes de ser interrompida (padrão 120)."),
                                              QStringLiteral("segundos"));
    const QCommandLineOption logLevel(QStringLiteral("log-level"),
                                      QStringLiteral("Registro em stderr: error (ocorrências), warning (e recusas por limite), "
                                                     "info (e uma linha por chamada; padrão) ou debug."),
                                      QStringLiteral("nível"));
    const QCommandLineOption maxBody(QStringLiteral("max-body"),
                                     QStringLiteral("Tamanho máximo do corpo de uma requisição em bytes (padrão 1048576)."),
                                     QStringLiteral("bytes"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("Segundos até fechar uma conexão ociosa (padrão 30)."), QStringLiteral("segundos"));
    const QCommandLineOption busyTimeout(QStringLiteral("busy-timeout"),
                                         QStringLiteral("Milissegundos de espera por um banco ocupado por outra escrita antes de responder "
                                                        "\"Servidor ocupado\" (padrão 5000)."),
                                         QStringLiteral("ms"));
    // --- TLS ---
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"),
                                     QStringLiteral("Certificado do servidor (PEM, com a cadeia) para atender em HTTPS; exige --tls-key."),
                                     QStringLiteral("arquivo"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("Chave privada do certificado (PEM, sem senha)."),
                                    QStringLiteral("arquivo"));
    // --- end TLS ---
    // Operators, sessions and audit.
    const QCommandLineOption addOperator(QStringLiteral("add-operator"),
                                         QStringLiteral("Cadastra o operador (com --name, --branch e --role; a senha vem da entrada padrão) e termina."),
                                         QStringLiteral("código"));
    const QCommandLineOption operatorName(QStringLiteral("name"), QStringLiteral("Com --add-operator: nome do operador."), QStringLiteral("nome"));
    const QCommandLineOption operatorBranch(QStringLiteral("branch"), QStringLiteral("Com --add-operator: filial do operador."), QStringLiteral("filial"));
    const QCommandLineOption operatorRole(QStringLiteral("role"),
                                          QStringLiteral("Com --add-operator: escola (só a sua filial), central (a central e suas filiais) ou administrador."),
                                          QStringLiteral("papel"));
    const QCommandLineOption setPassword(QStringLiteral("set-password"),
                                         QStringLiteral("Troca a senha do operador (lida da entrada padrão), desbloqueia-o e termina."), QStringLiteral("código"));
    const QCommandLineOption disableOperator(QStringLiteral("disable-operator"),
                                             QStringLiteral("Desativa o operador, encerra suas sessões e termina."), QStringLiteral("código"));
    const QCommandLineOption listOperators(QStringLiteral("list-operators"), QStringLiteral("Lista os operadores e termina."));
    const QCommandLineOption audit(QStringLiteral("audit"), QStringLiteral("Lista a auditoria das execuções de relatório e termina."));
    const QCommandLineOption auditSince(QStringLiteral("since"), QStringLiteral("Com --audit: a partir desta data, DD/MM/AAAA ou AAAA-MM-DD."),
                                        QStringLiteral("data"));
    const QCommandLineOption sessionIdle(QStringLiteral("session-idle"),
                                         QStringLiteral("Tempo sem uso que encerra uma sessão: 90s, 30m, 2h (padrão 30m)."), QStringLiteral("duração"));
    const QCommandLineOption sessionMax(QStringLiteral("session-max"),
                                        QStringLiteral("Duração máxima de uma sessão (padrão 10h)."), QStringLiteral("duração"));
    const QCommandLineOption signInFailures(QStringLiteral("sign-in-failures"),
                                            QStringLiteral("Entradas erradas de um mesmo endereço em 15 minutos além das quais cada nova "
                                                           "tentativa dele espera cada vez mais, até 1 min (padrão 30; 0: sem limite)."),
                                            QStringLiteral("n"));
    const QCommandLineOption signInsPerMinute(QStringLiteral("sign-ins-per-minute"),
                                              QStringLiteral("Entradas de um mesmo operador por minuto (padrão 30); de um mesmo endereço, "
                                                             "dez vezes isso."),
                                              QStringLiteral("n"));
    const QCommandLineOption sessionsPerOperator(QStringLiteral("sessions-per-operator"),
                                                 QStringLiteral("Sessões abertas de um mesmo operador; uma nova encerra a mais antiga (padrão 10)."),
                                                 QStringLiteral("n"));
    const QCommandLineOption auditDays(QStringLiteral("audit-days"),
                                       QStringLiteral("Dias que a auditoria (AUDITORIA) guarda cada linha; as mais antigas são removidas "
                                                      "com os dados temporários (padrão 0: guarda tudo)."),
                                       QStringLiteral("dias"));
    const QCommandLineOption trustedProxy(QStringLiteral("trusted-proxy"),
                                          QStringLiteral("Endereço do proxy reverso (nginx) na frente do servidor: das chamadas dele, o "
                                                         "cliente é o último endereço de X-Forwarded-For."),
                                          QStringLiteral("endereço"));
    // ---- deployment options ----
    const QCommandLineOption configFile(QStringLiteral("config"),
                                        QStringLiteral("Arquivo de configuração INI (padrão %1, quando existe); as opções da linha "
                                                       "de comando prevalecem sobre ele.").arg(QLatin1String(kDefaultConfigFile)),
                                        QStringLiteral("arquivo"));
    const QCommandLineOption backup(QStringLiteral("backup"),
                                    QStringLiteral("Copia o banco SQLite, mesmo em uso, para ARQUIVO (cópia consistente) e termina."),
                                    QStringLiteral("arquivo"));
    // Options that act once and end the program make no sense in a configuration file.
    const QList<QCommandLineOption> actions = {help, configFile, createDemo, backup, addOperator, operatorName, operatorBranch,
                                               operatorRole, setPassword, disableOperator, listOperators, audit, auditSince};
    // ---- end of deployment options ----
    const QList<QCommandLineOption> options = {help, database, createDemo, branches, centrals, days, firstDay, listen, allowRemote, tokenFile,
                                               reportsDir, sweepAge, threads, maxConnections, perAddress, maxBody, bodiesMemory, timeout,
                                               headTimeout, bodyTimeout, busyTimeout, statementTimeout, logLevel, configFile, backup,
                                               tlsCert, tlsKey, addOperator, operatorName, operatorBranch, operatorRole,
                                               setPassword, disableOperator, listOperators, audit, auditSince, sessionIdle,
                                               sessionMax, signInFailures, signInsPerMinute, sessionsPerOperator, auditDays, trustedProxy};
    parser.addOptions(options);

    auto refuse = [&](const QString &message) -> std::optional<ServerConfig> {
        *output = QStringLiteral("zub-server: %1\nUse --help para ver as opções.").arg(message);
        *exitCode = 2;
        return std::nullopt;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.isSet(help)) {
        *output = parser.helpText();
        *exitCode = 0;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("argumento não reconhecido: %1").arg(parser.positionalArguments().first()));

    // ---- configuration file: its options go first, so the command line's win ----
    const QString configPath = parser.isSet(configFile) ? parser.value(configFile)
        : QFileInfo::exists(QLatin1String(kDefaultConfigFile)) ? QString::fromLatin1(kDefaultConfigFile) : QString();
    if (!configPath.isEmpty()) {
        QStringList valueOptions, switchOptions;
        for (const QCommandLineOption &option : options) {
            const bool action = std::any_of(actions.begin(), actions.end(), [&](const QCommandLineOption &a) { return a.names() == option.names(); });
            if (!action)
                (option.valueName().isEmpty() ? switchOptions : valueOptions) << option.names().constLast();
        }
        QString fileError;
        const auto fromFile = argumentsFromConfigFile(configPath, valueOptions, switchOptions, &fileError);
        if (!fromFile)
            return refuse(fileError);
        if (!parser.parse(arguments.mid(0, 1) + *fromFile + arguments.mid(1)))
            return refuse(parser.errorText());
    }
    // ---- end of configuration file ----

    ServerConfig config;
    if (!parser.isSet(database))
        return refuse(QStringLiteral("informe o banco de dados com --database sqlite:ARQUIVO ou --database postgresql://..."));
    QString error;
    const auto url = wire::DatabaseUrl::parse(parser.value(database), &error);
    if (!url)
        return refuse(error);
    config.database.url = *url;

    // A positive whole number option, or a refusal naming it.
    auto number = [&](const QCommandLineOption &option, qint64 minimum, qint64 maximum, qint64 fallback, bool *ok) {
        if (!parser.isSet(option))
            return fallback;
        bool parsed = false;
        const qint64 value = parser.value(option).toLongLong(&parsed);
        *ok = parsed && value >= minimum && value <= maximum;
        if (!*ok)
            error = QStringLiteral("valor inválido para --%1: %2 (de %3 a %4)")
                        .arg(option.names().constFirst(), parser.value(option)).arg(minimum).arg(maximum);
        return value;
    };
    bool ok = true;
    config.createDemo = parser.isSet(createDemo);
    config.demo.branches = int(number(branches, 1, 8000, config.demo.branches, &ok));
    if (ok)
        config.demo.centrals = int(number(centrals, 1, demo::kMaxCentrals, config.demo.centrals, &ok));
    if (ok && config.demo.centrals > 1 && config.demo.branches > demo::kMaxSchoolsBesideOtherCentrals) {
        ok = false;
        error = QStringLiteral("com --centrals, --branches vai até %1").arg(demo::kMaxSchoolsBesideOtherCentrals);
    }
    if (ok)
        config.demo.days = int(number(days, 1, 3660, config.demo.days, &ok));
    if (ok)
        config.limits.threads = unsigned(number(threads, 1, 64, config.limits.threads, &ok));
    GuardLimits &guard = config.limits.guard;
    if (ok)
        guard.maxConnections = unsigned(number(maxConnections, 1, 10000, guard.maxConnections, &ok));
    if (ok)
        guard.perAddress = unsigned(number(perAddress, 1, 10000, guard.perAddress, &ok));
    if (ok)
        config.sessions.failuresPerAddress = unsigned(number(signInFailures, 0, 10000, config.sessions.failuresPerAddress, &ok));
    if (ok)
        config.sessions.signInsPerMinute = unsigned(number(signInsPerMinute, 1, 100000, config.sessions.signInsPerMinute, &ok));
    if (ok)
        config.sessions.sessionsPerOperator = unsigned(number(sessionsPerOperator, 1, 10000, config.sessions.sessionsPerOperator, &ok));
    if (ok)
        config.auditRetentionDays = int(number(auditDays, 0, 36500, 0, &ok));
    if (ok)
        guard.headTimeoutMs = 1000 * number(headTimeout, 1, 3600, guard.headTimeoutMs / 1000, &ok);
    if (ok)
        guard.bodyTimeoutMs = 1000 * number(bodyTimeout, 1, 3600, guard.bodyTimeoutMs / 1000, &ok);
    if (ok)
        guard.bodiesMemory = number(bodiesMemory, 1 << 20, qint64(16) << 30, guard.bodiesMemory, &ok);
    if (ok)
        config.limits.callTimeoutMs = 1000 * number(statementTimeout, 1, 86400, config.limits.callTimeoutMs / 1000, &ok);
    config.database.statementTimeoutMs = int(config.limits.callTimeoutMs);
    if (ok)
        config.limits.maxBody = number(maxBody, 1024, 256 * 1024 * 1024, config.limits.maxBody, &ok);
    if (ok)
        config.limits.timeoutSeconds = unsigned(number(timeout, 1, 3600, config.limits.timeoutSeconds, &ok));
    if (ok)
        config.database.busyTimeoutMs = int(number(busyTimeout, 0, 600000, config.database.busyTimeoutMs, &ok));
    if (!ok)
        return refuse(error);
    if (parser.isSet(logLevel)) {
        const auto level = parseLogLevel(parser.value(logLevel));
        if (!level)
            return refuse(QStringLiteral("nível inválido em --log-level: %1 (use error, warning, info ou debug)").arg(parser.value(logLevel)));
        config.logLevel = *level;
    }
    if (parser.isSet(firstDay)) {
        config.demo.firstDay = QDate::fromString(parser.value(firstDay), Qt::ISODate);
        if (!config.demo.firstDay.isValid())
            return refuse(QStringLiteral("data inválida em --first-day: %1 (use AAAA-MM-DD)").arg(parser.value(firstDay)));
    }
    config.backupFile = parser.value(backup);
    if (config.createDemo && !config.backupFile.isEmpty())
        return refuse(QStringLiteral("use --create-demo e --backup em execuções separadas"));
    if (config.createDemo || !config.backupFile.isEmpty())
        return config;

    const int adminCommands = int(parser.isSet(addOperator)) + int(parser.isSet(setPassword)) + int(parser.isSet(disableOperator))
        + int(parser.isSet(listOperators)) + int(parser.isSet(audit));
    if (adminCommands > 1)
        return refuse(QStringLiteral("use só um de --add-operator, --set-password, --disable-operator, --list-operators e --audit"));
    if (parser.isSet(addOperator)) {
        config.admin = Admin::AddOperator;
        config.operatorAccount.code = parser.value(addOperator).trimmed().toUpper();
        config.operatorAccount.name = parser.value(operatorName);
        config.operatorAccount.branch = parser.value(operatorBranch).trimmed();
        const auto role = parseRole(parser.value(operatorRole));
        if (!role)
            return refuse(QStringLiteral("informe --role escola, central ou administrador"));
        config.operatorAccount.role = *role;
        if (config.operatorAccount.branch.isEmpty())
            return refuse(QStringLiteral("informe a filial do operador com --branch"));
        return config;
    }
    if (parser.isSet(setPassword) || parser.isSet(disableOperator)) {
        config.admin = parser.isSet(setPassword) ? Admin::SetPassword : Admin::DisableOperator;
        config.operatorAccount.code = parser.value(parser.isSet(setPassword) ? setPassword : disableOperator).trimmed().toUpper();
        return config;
    }
    if (parser.isSet(listOperators)) {
        config.admin = Admin::ListOperators;
        return config;
    }
    if (parser.isSet(audit)) {
        config.admin = Admin::Audit;
        if (parser.isSet(auditSince)) {
            const QString text = parser.value(auditSince);
            QDate day = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
            if (!day.isValid())
                day = QDate::fromString(text, Qt::ISODate);
            if (!day.isValid())
                return refuse(QStringLiteral("data inválida em --since: %1 (use DD/MM/AAAA)").arg(text));
            config.auditSince = day.startOfDay().toUTC();
        }
        return config;
    }
    for (const auto &[option, target] : {std::pair{&sessionIdle, &config.sessions.idleSeconds}, std::pair{&sessionMax, &config.sessions.absoluteSeconds}}) {
        if (!parser.isSet(*option))
            continue;
        const auto seconds = parseDuration(parser.value(*option));
        if (!seconds)
            return refuse(QStringLiteral("duração inválida em --%1: %2 (use por exemplo 90s, 30m ou 2h)").arg(option->names().constFirst(), parser.value(*option)));
        *target = *seconds;
    }

    const auto address = parseListenAddress(parser.isSet(listen) ? parser.value(listen)
                                                                 : QStringLiteral("127.0.0.1:%1").arg(wire::kDefaultServerPort));
    if (!address)
        return refuse(QStringLiteral("endereço de escuta inválido: %1 (use 127.0.0.1:PORTA)").arg(parser.value(listen)));
    config.address = address->first;
    config.port = address->second;
    config.allowRemote = parser.isSet(allowRemote);
    if (!config.address.isLoopback() && !config.allowRemote)
        return refuse(QStringLiteral("o endereço %1 não é de loopback; para aceitar conexões de fora use também --allow-remote")
                          .arg(config.address.toString()));
    // --- TLS ---
    if (parser.isSet(tlsCert) != parser.isSet(tlsKey))
        return refuse(QStringLiteral("--tls-cert e --tls-key vão juntos: informe o certificado e a chave"));
    config.tlsCertFile = parser.value(tlsCert);
    config.tlsKeyFile = parser.value(tlsKey);
    if (config.allowRemote && config.tlsCertFile.isEmpty())
        QTextStream(stderr) << QStringLiteral("zub-server: aviso: --allow-remote sem --tls-cert: credenciais e dados trafegam sem "
                                              "criptografia; use --tls-cert/--tls-key ou um proxy com TLS na frente.\n");
    // --- end TLS ---
    if (parser.isSet(trustedProxy)) {
        config.trustedProxy = QHostAddress(parser.value(trustedProxy));
        if (config.trustedProxy.isNull())
            return refuse(QStringLiteral("endereço de proxy inválido: %1 (use um endereço IP, por exemplo 127.0.0.1)").arg(parser.value(trustedProxy)));
    }
    // Without a token file only operators' sessions are served: the shared token is for machines.
    config.tokenFile = parser.value(tokenFile);
    config.reportsDir = parser.value(reportsDir);
    if (parser.isSet(sweepAge)) {
        const auto age = parseDuration(parser.value(sweepAge));
        if (!age)
            return refuse(QStringLiteral("duração inválida em --sweep-age: %1 (use por exemplo 90s, 30m, 2h ou 1d)").arg(parser.value(sweepAge)));
        // Shorter than a report's life, the sweep can delete a plan between its preparation and its
        // queries; tests sweep in seconds, so this warns rather than refuses.
        if (*age < 10 * 60)
            QTextStream(stderr) << QStringLiteral("zub-server: aviso: --sweep-age abaixo de 10m pode apagar os dados de um relatório ainda em uso.\n");
        config.sweepAgeSeconds = *age;
    }
    return config;
}

} // namespace server
