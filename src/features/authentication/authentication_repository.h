#pragma once

#include "common/clock.h"
#include "common/event_stream.h"

#include <QCoro/QCoroTask>

namespace vedurix {

enum class AuthenticationStatus { unknown, authenticated, unauthenticated };

// What the sign-in form's submission waits for. It does not talk to the
// backend: the composition root signs in once the form reports success.
class AuthenticationRepository {
public:
    static constexpr std::chrono::milliseconds logInDelay{300};

    AuthenticationRepository(EventStream<AuthenticationStatus> &controller, Clock &clock = Clock::system())
        : controller_(controller), clock_(clock) {}

    // Completes after logInDelay and publishes authenticated; never fails.
    QCoro::Task<> logIn();

private:
    EventStream<AuthenticationStatus> &controller_;
    Clock &clock_;
};

} // namespace vedurix
