#include "features/authentication/authentication_repository.h"

namespace vedurix {

QCoro::Task<> AuthenticationRepository::logIn() {
    co_await clock_.sleep(logInDelay);
    controller_.add(AuthenticationStatus::authenticated);
}

} // namespace vedurix
