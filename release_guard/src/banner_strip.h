#pragma once

#include "app_update.h"
#include "app_version_strings.h"
#include "common/subscription.h"
#include "update_outcome.h"
#include "verdict.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

namespace vedurix {

class AppVersionBannerCubit;
class SupabaseConnection;
struct AppVersionBannerOptions;
struct AppVersionBannerState;

// What one strip shows.
struct BannerStripContent {
    enum class Icon { systemUpdate, downloadDone };
    Icon icon = Icon::systemUpdate;
    bool urgent = false;
    QString title;
    QString body;
    std::optional<QString> details;
    // The install button's label; no button when absent.
    std::optional<QString> installLabel;
    QString dismissLabel;
    bool operator==(const BannerStripContent &) const = default;
};

// What the banner shows for a status, an update state and the word of a
// failed update: nothing, the out-of-date strip, the strip that offers a
// downloaded update, or the strip that says an update did not go through
// (with the offer's button when one is ready).
struct AppVersionBannerView {
    static std::optional<BannerStripContent> contentFor(const AppVersionStatus &status, const AppUpdateState &update,
                                                        const AppVersionStrings &strings,
                                                        const std::optional<FailedUpdate> &failed = std::nullopt);
};

// One strip across the window: icon, title, body, optional details, an
// optional install button and the hide button. Urgent strips use the error
// container colours, the others the primary container colours.
class BannerStrip : public QWidget {
public:
    static const QColor errorContainer;
    static const QColor onErrorContainer;
    static const QColor primaryContainer;
    static const QColor onPrimaryContainer;

    explicit BannerStrip(QWidget *parent = nullptr);

    void show(const BannerStripContent &content);
    const std::optional<BannerStripContent> &content() const { return content_; }
    QColor background() const { return background_; }

    std::function<void()> onHide;
    std::function<void()> onInstall;

    QLabel *titleLabel() const { return title_; }
    QLabel *bodyLabel() const { return body_; }
    QLabel *detailsLabel() const { return details_; }
    QPushButton *installButton() const { return install_; }
    QPushButton *hideButton() const { return hide_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyForeground(const QColor &color);

    std::optional<BannerStripContent> content_;
    QColor background_;
    QLabel *icon_;
    QLabel *title_;
    QLabel *body_;
    QLabel *details_;
    QPushButton *install_;
    QPushButton *hide_;
    QVariantAnimation *fade_;
};

// The strip above every page: shows the banner state's strip, or nothing.
// Starts its checks when it first appears and stops listening when it goes.
class AppVersionBanner : public QWidget {
public:
    AppVersionBanner(SupabaseConnection &client, QString application, QWidget *parent = nullptr);
    AppVersionBanner(SupabaseConnection &client, QString application, AppVersionBannerOptions options,
                     QWidget *parent = nullptr);
    ~AppVersionBanner() override;

    AppVersionBannerCubit &cubit() { return *cubit_; }
    BannerStrip &strip() { return *strip_; }
    // Texts of another language; the built-in texts until set. Every change
    // of the language afterwards sets that language's texts.
    void setStrings(AppVersionStrings strings);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();

    std::unique_ptr<AppVersionBannerCubit> cubit_;
    AppVersionStrings strings_ = AppVersionStrings::builtIn();
    BannerStrip *strip_;
    Subscription listening_;
};

} // namespace vedurix
