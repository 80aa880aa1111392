#include "banner_strip.h"

#include "app_version_banner_cubit.h"
#include "common/fire_and_forget.h"
#include "pages/widgets/app_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vedurix {
namespace {
QFont scaled(QFont font, double factor, bool bold) {
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}
} // namespace

std::optional<BannerStripContent> AppVersionBannerView::contentFor(const AppVersionStatus &status,
                                                                   const AppUpdateState &update,
                                                                   const AppVersionStrings &strings,
                                                                   const std::optional<FailedUpdate> &failed) {
    const bool tooOld = status.verdict == AppVersionVerdict::tooOld;
    const bool updateReady = update.stage == AppUpdateStage::ready && update.installerPath && update.release;
    BannerStripContent content;
    content.dismissLabel = strings.dismiss;
    if (failed) {
        // Said first: the maker has been told, and the user sees why this
        // build still runs; an update ready meanwhile can still be installed.
        content.urgent = true;
        content.icon = BannerStripContent::Icon::systemUpdate;
        content.title = strings.failedTitle;
        content.body = strings.failureFor(failed->build, failed->stage == FailedUpdate::Stage::start);
        if (updateReady) {
            content.body += QStringLiteral("\n\n") + strings.updateBody;
            content.installLabel = strings.install;
        } else if (tooOld) {
            content.details = strings.detailsFor(status.build, status.minimum);
        }
        return content;
    }
    if (!updateReady && !tooOld)
        return std::nullopt;
    content.urgent = tooOld;
    if (!updateReady) {
        content.icon = BannerStripContent::Icon::systemUpdate;
        content.title = strings.title;
        content.body = strings.body;
        content.details = strings.detailsFor(status.build, status.minimum);
        return content;
    }
    content.icon = BannerStripContent::Icon::downloadDone;
    content.title = strings.updateTitle;
    const QString &notes = update.release->releaseNotes;
    content.body = notes.isEmpty() ? strings.updateBody : notes + QStringLiteral("\n\n") + strings.updateBody;
    content.installLabel = strings.install;
    return content;
}

// The dark theme's containers: its error and primary colours deepened
// towards the window, with light text on them.
const QColor BannerStrip::errorContainer = theme::container(theme::error());
const QColor BannerStrip::onErrorContainer = theme::onContainer(theme::error());
const QColor BannerStrip::primaryContainer = theme::container(theme::primary());
const QColor BannerStrip::onPrimaryContainer = theme::onContainer(theme::primary());

BannerStrip::BannerStrip(QWidget *parent)
    : QWidget(parent), background_(primaryContainer), icon_(new QLabel(this)), title_(new QLabel(this)),
      body_(new QLabel(this)), details_(new QLabel(this)), install_(new QPushButton(this)),
      hide_(new QPushButton(this)), fade_(new QVariantAnimation(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(0);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addSpacing(12);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->addWidget(title_);
    column->addSpacing(2);
    column->addWidget(body_);
    column->addSpacing(2);
    column->addWidget(details_);
    row->addLayout(column, 1);
    row->addSpacing(8);
    row->addWidget(install_, 0, Qt::AlignVCenter);
    row->addWidget(hide_, 0, Qt::AlignVCenter);

    // The body carries release notes from the backend's table, which no
    // signature covers: markup in them must not turn into links or images.
    for (QLabel *label : {icon_, title_, body_, details_})
        label->setTextFormat(Qt::PlainText);
    title_->setFont(scaled(font(), 1.1, true));
    body_->setWordWrap(true);
    body_->setFont(scaled(font(), 0.95, false));
    details_->setFont(scaled(font(), 0.85, false));
    hide_->setFlat(true);
    // The main action, filled as everywhere else in the window.
    {
        QPalette filled = install_->palette();
        filled.setColor(QPalette::Button, theme::primary());
        filled.setColor(QPalette::ButtonText, Qt::white);
        install_->setPalette(filled);
        install_->setCursor(Qt::PointingHandCursor);
    }
    install_->setAutoDefault(false);
    hide_->setAutoDefault(false);
    connect(install_, &QPushButton::clicked, this, [this] {
        if (onInstall)
            onInstall();
    });
    connect(hide_, &QPushButton::clicked, this, [this] {
        if (onHide)
            onHide();
    });
    fade_->setDuration(200);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        background_ = value.value<QColor>();
        update();
    });
    setVisible(false);
}

void BannerStrip::applyForeground(const QColor &color) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    for (QLabel *label : {title_, body_})
        label->setPalette(palette);
    QColor faded = color;
    faded.setAlphaF(0.8);
    QPalette detailsPalette = palette;
    detailsPalette.setColor(QPalette::WindowText, faded);
    details_->setPalette(detailsPalette);
    hide_->setPalette(palette);
}

void BannerStrip::show(const BannerStripContent &content) {
    const bool first = !content_;
    content_ = content;
    const QColor target = content.urgent ? errorContainer : primaryContainer;
    applyForeground(content.urgent ? onErrorContainer : onPrimaryContainer);
    const auto icon = content.icon == BannerStripContent::Icon::systemUpdate ? QStyle::SP_MessageBoxWarning
                                                                              : QStyle::SP_DialogApplyButton;
    icon_->setPixmap(style()->standardIcon(icon).pixmap(24, 24));
    title_->setText(content.title);
    body_->setText(content.body);
    details_->setVisible(content.details.has_value());
    details_->setText(content.details.value_or(QString()));
    install_->setVisible(content.installLabel.has_value());
    install_->setText(content.installLabel.value_or(QString()));
    hide_->setText(content.dismissLabel);
    if (first || target == background_) {
        fade_->stop();
        background_ = target;
    } else {
        fade_->stop();
        fade_->setStartValue(background_);
        fade_->setEndValue(target);
        fade_->start();
    }
    setVisible(true);
    update();
}

void BannerStrip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
}

AppVersionBanner::AppVersionBanner(SupabaseConnection &client, QString application, QWidget *parent)
    : AppVersionBanner(client, std::move(application), AppVersionBannerOptions{}, parent) {}

AppVersionBanner::AppVersionBanner(SupabaseConnection &client, QString application, AppVersionBannerOptions options,
                                   QWidget *parent)
    : QWidget(parent),
      cubit_(std::make_unique<AppVersionBannerCubit>(client, std::move(application), std::move(options))),
      strip_(new BannerStrip(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    strip_->onHide = [this] { cubit_->hide(); };
    strip_->onInstall = [this] { fireAndForget(cubit_->install()); };
    listening_ = cubit_->listen([this](const AppVersionBannerState &) { redraw(); });
    connect(&TranslationProvider::instance(), &TranslationProvider::localeChanged, this,
            [this](AppLocale locale) { setStrings(AppVersionStrings::inLanguage(locale)); });
    redraw();
}

AppVersionBanner::~AppVersionBanner() {
    listening_.cancel();
    cubit_->stop();
}

void AppVersionBanner::setStrings(AppVersionStrings strings) {
    strings_ = std::move(strings);
    redraw();
}

void AppVersionBanner::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    cubit_->start();
}

void AppVersionBanner::redraw() {
    const AppVersionBannerState &state = cubit_->state();
    // Once hidden, the strip stays away for the rest of the run.
    const auto content =
        state.hidden ? std::nullopt
                     : AppVersionBannerView::contentFor(state.status, state.update, strings_, state.failedUpdate);
    // The banner itself stays shown, so that it learns when it appears; with
    // the strip hidden it takes no room.
    if (content)
        strip_->show(*content);
    else
        strip_->setVisible(false);
    updateGeometry();
}

} // namespace vedurix
