#include "features/login/view/credentials.h"

#include "features/authentication/bloc/authentication_bloc.h"
#include "features/login/view/login_form.h"
#include "features/settings/application/app_settings_cubit.h"
#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/tab_order.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace vedurix {

Credentials::Credentials(AuthenticationBloc &authentication, LoginBloc &login, AppSettingsCubit &settings,
                         QWidget *parent)
    : QWidget(parent), authentication_(authentication), login_(login), settings_(settings),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    showState(authentication_.state());
    subscription_ = authentication_.listen([this](const AuthenticationState &state) { showState(state); });
}

void Credentials::showState(const AuthenticationState &state) {
    focus_.remember(content_);
    QWidget *old = std::exchange(content_, nullptr);
    if (!std::holds_alternative<AuthenticationAuthenticated>(state)) {
        content_ = new LoginForm(login_, this);
    } else {
        content_ = new QWidget(this);
        auto *row = new QHBoxLayout(content_);
        row->setContentsMargins(0, 0, 0, 0);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *caption = theme::smallText(appText(u"login.username"));
        caption->setWordWrap(false);
        auto *name = new QLineEdit;
        name->setObjectName(QStringLiteral("loginForm_passwordInput_textFields"));
        name->setFixedWidth(LoginForm::inputWidth);
        name->setReadOnly(true);
        name->setEnabled(false);
        if (const auto *loaded = std::get_if<AppSettingsLoaded>(&settings_.state()))
            name->setText(loaded->settings.userName().value);
        column->addWidget(caption);
        column->addWidget(name);
        row->addLayout(column);
        row->addStretch(1);
        auto *signOut = theme::filledButton(appText(u"login.signOut"));
        signOut->setObjectName(QStringLiteral("credentials_signOut_button"));
        connect(signOut, &QPushButton::clicked, this,
                [this] { authentication_.add(AuthenticationLogoutRequested{}); });
        row->addWidget(signOut, 0, Qt::AlignBottom);
    }
    layout_->addWidget(content_);
    keepInTabOrder(this, content_);
    // Shown now rather than when the layout gets to it, so the focus moves
    // into the new content before the old one goes: hiding a control that
    // has the focus would hand it on down the page.
    if (isVisible())
        content_->show();
    focus_.restore(content_);
    if (old) {
        // The old content may be the sender of what led here (the sign-out button).
        old->hide();
        old->deleteLater();
    }
}

} // namespace vedurix
