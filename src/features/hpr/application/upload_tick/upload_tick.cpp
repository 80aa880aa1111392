#include "features/hpr/application/upload_tick/upload_tick.h"

#include "common/console.h"
#include "common/errors.h"
#include "common/fire_and_forget.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "database/remote/supabase_client.h"
#include "features/authentication/bloc/authentication_bloc.h"
#include "features/authentication/sign_in_address.h"
#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/login/bloc/login_bloc.h"
#include "features/settings/application/app_settings_cubit.h"

#include <algorithm>

namespace vedurix {

UploadTick::UploadTick(AppDatabase &database, VedurixDataBaseClient &client, AppSettingsCubit &settings,
                       LoginBloc &loginForm, AuthenticationBloc &authentication, SynchronizeCubit &synchronize,
                       StartPass startPass)
    : database_(database), client_(client), settings_(settings), loginForm_(loginForm), authentication_(authentication),
      synchronize_(synchronize), startPass_(std::move(startPass)) {}

QCoro::Task<> UploadTick::run() {
    auto unsynced = database_.syncedFileDao().getUnsyncedFileIds();
    const QList<qint64> ids = co_await std::move(unsynced);
    if (ids.isEmpty())
        co_return;
    SupabaseConnection &connection = client_.supabaseClient();
    const std::optional<AuthUser> user = connection.currentUser();
    const auto *loaded = std::get_if<AppSettingsLoaded>(&settings_.state());
    if (!loaded)
        co_return;
    const AppSettings settings = loaded->settings;

    if (!user) {
        const QString &userName = settings.userName().value;
        const QString &password = settings.password().value;
        // Credentials the user is editing in the form are not signed in with
        // behind their back.
        const LoginState &form = loginForm_.state();
        if (userName.isEmpty() || password.isEmpty() || form.username().value() != userName ||
            form.password().value() != password)
            co_return;
        // Credentials the service refused wait before they are sent again:
        // sent every tick they look like someone guessing passwords.
        if (!client_.waits().automaticSignInDue())
            co_return;
        try {
            co_await client_.signInWithEmail(signInAddress(userName), password);
        } catch (...) {
            printLine(QStringLiteral("Could not sign in"));
            authentication_.add(AuthenticationSignInFailed{signInFailureOf(std::current_exception()),
                                                           client_.waits().nextAutomaticSignIn()});
        }
        co_return; // the upload waits for a later tick
    }

    if (!settings.autoSync().value)
        co_return;
    // While every waiting file waits after a refusal there is nothing to send,
    // and no reason to renew the session for it.
    const WaitingPolicy &waits = client_.waits();
    if (std::none_of(ids.begin(), ids.end(), [&](qint64 id) { return waits.uploadDue(id); }))
        co_return;
    // A pass still running is left alone: a second one would send the same
    // files again, the whole of each on what may be a slow link.
    if (synchronize_.passRunning())
        co_return;
    std::exception_ptr failure;
    try {
        const std::optional<Session> &session = connection.currentSession();
        if (!session || session->isExpired(waits.backendNow())) {
            auto renewal = connection.refreshSession();
            co_await std::move(renewal);
        }
        startPass_(synchronize_.syncFiles());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    std::exception_ptr signOutFailure;
    try {
        co_await client_.signOut();
    } catch (...) {
        // The local sign-out happened already; only the backend was not told.
        signOutFailure = std::current_exception();
    }
    printLine(errorText(failure));
    if (signOutFailure)
        reportUncaughtError(signOutFailure);
}

} // namespace vedurix
