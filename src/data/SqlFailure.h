// Telling a failed statement from the end of its rows, and the one message
// the user reads for it. Qt's SQL layer ends a row walk with next() == false
// both at the last row and when the server goes away half-way; only the
// query's error tells them apart, so every row walk of the program checks it.
#pragma once

#include <string>

#include <QtCore/qglobal.h>

QT_FORWARD_DECLARE_CLASS(QSqlDriver)
QT_FORWARD_DECLARE_CLASS(QSqlError)
QT_FORWARD_DECLARE_CLASS(QSqlQuery)

namespace kvq {

// Whether the connection behind `driver` is gone: closed, or a PostgreSQL
// server that hung up (killed backend, restart, network). A null driver
// counts as gone.
bool ConnectionLost(const QSqlDriver* driver);

// The database's own text of `error`, trimmed; "Unknown database error."
// when it gives none. Every message that passes a database error on uses it.
std::string DatabaseErrorText(const QSqlError& error);

// Whether `error` says that the database ended the session (a terminated
// backend, a server shutting down, a broken socket), also before the driver
// has noticed that its connection is gone.
bool SessionEnded(const QSqlError& error);

// The message for a failed statement on `driver`: "Error 1411: Database error
// - " + the database's text when the connection is gone (or the error says
// the session was ended), else the database's own text ("Unknown database
// error." when it gives none).
std::string DatabaseFailureText(const QSqlDriver* driver, const QSqlError& error);

// Whether `message` (made by DatabaseFailureText or Connect) says that the
// connection is gone, rather than that one statement failed.
bool IsConnectionFailure(const std::string& message);

// The same for the last error of `q`.
std::string QueryFailureText(const QSqlQuery& q);

// True when `q` ended its rows because it failed (its last error is set).
bool QueryFailed(const QSqlQuery& q);

// Qt's SQL layer writes its own warnings ("QSqlQuery::prepare: database not
// open", "Unable to free statement ...") to stderr next to the message the
// program gives. Routes them away unless `verbose`; other Qt messages go to
// the handler that was installed before. Call once at start.
void InstallSqlMessageFilter(bool verbose);

}  // namespace kvq
