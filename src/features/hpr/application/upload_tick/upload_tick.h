#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace vedurix {

class AppDatabase;
class AppSettingsCubit;
class AuthenticationBloc;
class LoginBloc;
class SynchronizeCubit;
class VedurixDataBaseClient;

// What the periodic upload tick decides when files wait: sign the stored user
// in again, renew an expired session, start an upload pass. The composition
// root owns one and runs it on its timer; nothing here keeps time (the
// client's WaitingPolicy says what waits, on its clock).
class UploadTick {
public:
    // How a pass is started without waiting for it; the composition root
    // counts what it starts, so its owner can tell when all work is done.
    using StartPass = std::function<void(QCoro::Task<>)>;

    UploadTick(AppDatabase &database, VedurixDataBaseClient &client, AppSettingsCubit &settings, LoginBloc &loginForm,
               AuthenticationBloc &authentication, SynchronizeCubit &synchronize, StartPass startPass);

    // One tick. With nothing waiting it sends nothing at all. Signed out, it
    // signs in only while the sign-in form holds exactly the stored
    // credentials and no refusal of them holds automatic sign-ins back, and
    // leaves the upload to a later tick. Signed in with automatic sending on
    // and a file due, it renews an absent or expired session (judged on the
    // backend's clock), then starts a pass unless one is still running; a
    // failure of either signs out.
    QCoro::Task<> run();

private:
    AppDatabase &database_;
    VedurixDataBaseClient &client_;
    AppSettingsCubit &settings_;
    LoginBloc &loginForm_;
    AuthenticationBloc &authentication_;
    SynchronizeCubit &synchronize_;
    StartPass startPass_;
};

} // namespace vedurix
