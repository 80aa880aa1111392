#pragma once

#include "database/remote/backend_endpoint.h"
#include "database/remote/http_transport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

namespace vedurix {

class SupabaseAuth;
class SupabaseRest;

// Requests to one table of the REST service, schema "public".
class RestTable {
public:
    RestTable(SupabaseRest &rest, QString table) : rest_(rest), table_(std::move(table)) {}

    // GET with the query items in their order; the answer's JSON. Blanks
    // outside double quotes are dropped from "select".
    QCoro::Task<QJsonValue> select(QueryItems query);
    // POST of one row or a list of rows as the JSON body.
    QCoro::Task<> insert(QJsonValue rows, HttpHeaders extraHeaders = {});

private:
    SupabaseRest &rest_;
    QString table_;
};

// The REST side of the connection: the project's tables, sent with the
// current session's token.
class SupabaseRest {
public:
    SupabaseRest(BackendEndpoint &endpoint, SupabaseAuth &auth) : endpoint_(endpoint), auth_(auth) {}

    RestTable from(QString table) { return RestTable(*this, std::move(table)); }
    // Throws RestError for a refusal and BackendUnreachableError without an answer.
    QCoro::Task<HttpResponse> request(QByteArray method, QString table, QueryItems query, QByteArray body,
                                      HttpHeaders extraHeaders);

private:
    BackendEndpoint &endpoint_;
    SupabaseAuth &auth_;
};

} // namespace vedurix
