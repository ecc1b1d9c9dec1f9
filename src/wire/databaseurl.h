#pragma once

#include <QString>
#include <optional>

namespace wire {

// A database address as both programs take it from their configuration:
//   sqlite:/path/to/file.db
//   postgresql://user:password@host:port/dbname   (any part but dbname may be left out)
struct DatabaseUrl {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString path;     // SQLite file
    QString host;     // PostgreSQL
    int port = 5432;
    QString user;
    QString password;
    QString database;

    QString qtDriver() const; // "QSQLITE" or "QPSQL"
    QString display() const;  // without the password, for messages

    // Points a Qt SQL connection (a QSqlDatabase of qtDriver()) at this address. A template, so
    // this header needs no Qt Sql; connect options stay the caller's.
    template <typename Connection>
    void applyTo(Connection &db) const
    {
        if (kind == Kind::Sqlite) {
            db.setDatabaseName(path);
            return;
        }
        db.setHostName(host);
        db.setPort(port);
        db.setUserName(user);
        db.setPassword(password);
        db.setDatabaseName(database);
    }

    static std::optional<DatabaseUrl> parse(const QString &text, QString *error = nullptr);
};

} // namespace wire
