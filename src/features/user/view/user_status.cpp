/*
 * Draws the sign-in state as a person icon with a tooltip. The constructor shows the bloc's
 * current state and then listens for later ones, while a language change shows the current state
 * again. These paths all end in showState, which sets both icon and tooltip from the state it is
 * given.
 */
#include "features/user/view/user_status.h"

#include "features/authentication/bloc/authentication_bloc.h"
#include "features/login/view/sign_in_failure_text.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/icons.h"

#include <QEvent>

namespace vedurix {

UserStatus::UserStatus(AuthenticationBloc &authentication, QWidget *parent)
    : QLabel(parent), authentication_(authentication) {
    setObjectName(QStringLiteral("userStatus"));
    setFixedSize(iconSize + 16, iconSize + 16);
    setAlignment(Qt::AlignCenter);
    showState(authentication.state());
    // The callback captures this, so its subscription is held as a member of the widget.
    subscription_ = authentication.listen([this](const AuthenticationState &state) { showState(state); });
}

void UserStatus::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    // A failure's text is fixed in the tooltip once built, so a new language needs it built again.
    if (event->type() == QEvent::LanguageChange)
        showState(authentication_.state());
}

void UserStatus::showState(const AuthenticationState &state) {
    // An authenticated state without a user takes the else branch and reads as plain "Ej
    // inloggad".
    if (const auto *signedIn = std::get_if<AuthenticationAuthenticated>(&state); signedIn && signedIn->user) {
        setPixmap(makeIcon(IconShape::person, theme::primary()).pixmap(iconSize, iconSize));
        // The name is the account's, not markup: escaped so it shows as typed.
        setToolTip(QStringLiteral("Inloggad som: <b>%1</b>").arg(signedIn->user->name().toHtmlEscaped()));
    } else {
        setPixmap(makeIcon(IconShape::personOff, palette().color(QPalette::WindowText)).pixmap(iconSize, iconSize));
        // The fixed text stays; why the last sign-in failed follows in the chosen language.
        const auto *signedOut = std::get_if<AuthenticationUnauthenticated>(&state);
        if (signedOut && signedOut->failure)
            setToolTip(QStringLiteral("Ej inloggad<br>%1").arg(signInFailureText(*signedOut->failure).toHtmlEscaped()));
        else
            setToolTip(QStringLiteral("Ej inloggad"));
    }
}

} // namespace vedurix
