#include "features/login/view/credentials.h"

#include "features/authentication/bloc/authentication_bloc.h"
#include "features/login/view/login_form.h"
#include "features/settings/application/app_settings_cubit.h"
#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/show_instead.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vedurix {

Credentials::Credentials(AuthenticationBloc &authentication, LoginBloc &login, AppSettingsCubit &settings,
                         QWidget *parent)
    : QWidget(parent), authentication_(authentication), settings_(settings), form_(new LoginForm(login, this)),
      signedIn_(new QWidget(this)), caption_(theme::smallText(QString())), name_(new QLineEdit),
      signOut_(theme::filledButton(QString())) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form_);

    auto *row = new QHBoxLayout(signedIn_);
    row->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    caption_->setWordWrap(false);
    name_->setObjectName(QStringLiteral("loginForm_passwordInput_textFields"));
    name_->setFixedWidth(LoginForm::inputWidth);
    name_->setReadOnly(true);
    name_->setEnabled(false);
    column->addWidget(caption_);
    column->addWidget(name_);
    row->addLayout(column);
    row->addStretch(1);
    signOut_->setObjectName(QStringLiteral("credentials_signOut_button"));
    connect(signOut_, &QPushButton::clicked, this, [this] { authentication_.add(AuthenticationLogoutRequested{}); });
    row->addWidget(signOut_, 0, Qt::AlignBottom);
    layout->addWidget(signedIn_);

    retranslate();
    showState();
    authenticationSubscription_ = authentication_.listen([this](const AuthenticationState &) { showState(); });
    settingsSubscription_ = settings_.listen([this](const AppSettingsState &) { showState(); });
}

void Credentials::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void Credentials::retranslate() {
    caption_->setText(appText(u"login.username"));
    signOut_->setText(appText(u"login.signOut"));
}

void Credentials::showState() {
    // The stored name; a reload keeps the one shown until it is done.
    if (const auto *loaded = std::get_if<AppSettingsLoaded>(&settings_.state()))
        name_->setText(loaded->settings.userName().value);
    if (std::holds_alternative<AuthenticationAuthenticated>(authentication_.state()))
        showInstead(signedIn_, form_);
    else
        showInstead(form_, signedIn_);
}

} // namespace vedurix
