#include "features/login/view/login_form.h"

#include "features/login/bloc/login_bloc.h"
#include "features/login/view/sign_in_failure_text.h"
#include "i18n/strings.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/busy_indicator.h"
#include "pages/widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vedurix {
namespace {

// A label above a fixed-width field, with room for an error text below it.
QLineEdit *labelledInput(const QString &objectName, QLabel *&caption, QLabel *&error, QBoxLayout *row) {
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    caption = theme::smallText(QString());
    caption->setWordWrap(false);
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setFixedWidth(LoginForm::inputWidth);
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    error = theme::smallText(QString());
    error->setWordWrap(false);
    QPalette colours = error->palette();
    colours.setColor(QPalette::WindowText, theme::error());
    error->setPalette(colours);
    // The error line keeps its height, so the row does not jump when it shows.
    error->setFixedHeight(error->fontMetrics().height());
    column->addWidget(caption);
    column->addWidget(field);
    column->addWidget(error);
    row->addLayout(column);
    return field;
}

} // namespace

LoginForm::LoginForm(LoginBloc &bloc, QWidget *parent) : QWidget(parent), bloc_(bloc) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    username_ =
        labelledInput(QStringLiteral("loginForm_usernameInput_textField"), usernameCaption_, usernameError_, row);
    password_ =
        labelledInput(QStringLiteral("loginForm_passwordInput_textField"), passwordCaption_, passwordError_, row);
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(password_->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhHiddenText);
    // Both fields drawn alike; the password's characters show as "•".
    for (QLineEdit *field : {username_, password_})
        field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    row->addStretch(1);

    button_ = theme::filledButton(QString());
    button_->setObjectName(QStringLiteral("loginForm_continue_raisedButton"));
    // Round, the button's height across, centred where the button was.
    progress_ = new BusyIndicator(button_->sizeHint().height());
    progress_->setObjectName(QStringLiteral("loginForm_progress"));
    progress_->setFixedSize(progress_->sizeHint());
    row->addWidget(button_, 0, Qt::AlignVCenter);
    row->addWidget(progress_, 0, Qt::AlignVCenter);

    connect(username_, &QLineEdit::textEdited, this,
            [this](const QString &text) { bloc_.add(LoginUsernameChanged{text}); });
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString &text) { bloc_.add(LoginPasswordChanged{text}); });
    connect(button_, &QPushButton::clicked, this, [this] { bloc_.add(LoginSubmitted{}); });
    // Enter in either field submits, as the button would; an incomplete form stays as it is.
    for (QLineEdit *field : {username_, password_})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (button_->isVisible() && button_->isEnabled())
                bloc_.add(LoginSubmitted{});
        });

    retranslate();
    subscription_ = bloc_.listen([this](const LoginState &next) {
        onState(next);
        // Said once, as it arrives: a form made later on the same failure keeps quiet.
        if (next.status() == FormSubmissionStatus::failure)
            showSnackBar(this, loginFailedText(next.signInFailure()));
    });
}

void LoginForm::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void LoginForm::retranslate() {
    usernameCaption_->setText(appText(u"login.username"));
    passwordCaption_->setText(appText(u"login.password"));
    button_->setText(appText(u"login.signIn"));
    // A refusal's reason under the password is in the words of the language.
    onState(bloc_.state());
}

QString LoginForm::usernameError() const { return usernameError_->text(); }
QString LoginForm::passwordError() const { return passwordError_->text(); }

void LoginForm::onState(const LoginState &state) {
    // Typing sets the state to the field's text, so only a change from
    // elsewhere touches the field (and its cursor).
    if (username_->text() != state.username().value())
        username_->setText(state.username().value());
    if (password_->text() != state.password().value())
        password_->setText(state.password().value());
    if (shownUsername_ != state.username()) {
        shownUsername_ = state.username();
        usernameError_->setText(state.username().displayError() ? QStringLiteral("invalid username") : QString());
    }
    // Until the next attempt or edit, which leave the failure status: the
    // message at the bottom goes after a few seconds, this stays to be read.
    const bool refused = state.status() == FormSubmissionStatus::failure && state.signInFailure();
    if (refused) {
        const QString reason = signInFailureText(*state.signInFailure());
        passwordError_->setText(reason);
        passwordError_->setToolTip(reason);
        shownPassword_.reset();
    } else if (shownPassword_ != state.password()) {
        shownPassword_ = state.password();
        passwordError_->setText(state.password().displayError() ? QStringLiteral("invalid password") : QString());
        passwordError_->setToolTip(QString());
    }
    const bool inProgress = state.status() == FormSubmissionStatus::inProgress;
    button_->setVisible(!inProgress);
    progress_->setVisible(inProgress);
    button_->setEnabled(state.isValid());
}

} // namespace vedurix
