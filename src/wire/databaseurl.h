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

    static std::optional<DatabaseUrl> parse(const QString &text, QString *error = nullptr);
};

} // namespace wire
