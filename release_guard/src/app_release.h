#pragma once

#include "build_number.h"
#include "verdict.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vedurix {

class SupabaseConnection;

// One published release of the program.
struct AppRelease {
    BuildNumber version = 0;
    // The installer's path inside the storage bucket "software", never empty.
    QString downloadUrl;
    QString releaseNotes; // empty when the row has none
    QString signature;    // empty when the row has none
    bool operator==(const AppRelease &) const = default;
};

// The newest published release of the application, from the table
// "application_release". Failures of any kind answer none.
class AppReleaseDao {
public:
    explicit AppReleaseDao(SupabaseConnection &connection, QString application = QString::fromLatin1(applicationName))
        : connection_(connection), application_(std::move(application)) {}

    QCoro::Task<std::optional<AppRelease>> latest();

    // A release row as the REST service answers it; none when its version is
    // no number or its download path no non-empty text. Throws
    // BackendFormatError when the notes or the signature are neither null nor
    // text, which fails the whole lookup.
    static std::optional<AppRelease> fromRow(const QJsonValue &row);

private:
    SupabaseConnection &connection_;
    QString application_;
};

} // namespace vedurix
