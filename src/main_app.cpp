#include "main_app.h"

#include "pages/widgets/app_theme.h"
#include "router/router.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace vedurix {
namespace {

// The toolkit's translations in use; replaced at every switch.
std::vector<std::unique_ptr<QTranslator>> &toolkitTranslators() {
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

// Next to the program first (the Windows package carries its own), then the
// toolkit's installed translations.
QStringList translationFolders() {
    return {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

// Qt 6 takes its standard button texts from the "QPlatformTheme" context,
// which older full catalogues (such as the Swedish one some distributions
// ship) still hold under "QDialogButtonBox", some with a mnemonic. Asks the
// catalogue under the old context, so dialog buttons follow the language too.
class ButtonTextBridge : public QTranslator {
public:
    explicit ButtonTextBridge(const QTranslator &catalogue) : catalogue_(catalogue) {}
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override {
        if (qstrcmp(context, "QPlatformTheme") != 0 || !sourceText)
            return {};
        const QByteArray source(sourceText);
        QString text = catalogue_.translate("QDialogButtonBox", source.constData(), disambiguation, n);
        if (!text.isEmpty() || source.contains('&'))
            return text;
        text = catalogue_.translate("QDialogButtonBox", ("&" + source).constData(), disambiguation, n);
        return text.remove(QLatin1Char('&'));
    }

private:
    const QTranslator &catalogue_;
};

} // namespace

void MainApp::applyToolkitLanguage(AppLocale locale) {
    QLocale::setDefault(locale == AppLocale::en ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                                : QLocale(QLocale::Swedish, QLocale::Sweden));
    auto &translators = toolkitTranslators();
    for (auto &translator : translators)
        QCoreApplication::removeTranslator(translator.get());
    translators.clear();
    // The toolkit's texts are written in English.
    if (locale == AppLocale::en)
        return;
    const QString tag = languageTag(locale);
    // "qt" gathers the catalogues of the standard controls, the base layer
    // and the alternative controls where a distribution ships it whole;
    // "qtbase" is the base layer alone, where that is shipped apart.
    for (const QString &catalogue : {QStringLiteral("qt"), QStringLiteral("qtbase")}) {
        for (const QString &folder : translationFolders()) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(catalogue + QLatin1Char('_') + tag, folder)) {
                // Installed first, so it is asked last: a catalogue with
                // the button texts under their own context wins.
                auto bridge = std::make_unique<ButtonTextBridge>(*translator);
                QCoreApplication::installTranslator(bridge.get());
                QCoreApplication::installTranslator(translator.get());
                translators.push_back(std::move(translator));
                translators.push_back(std::move(bridge));
                break;
            }
        }
    }
}

MainApp::MainApp(Inject &inject, LanguagePreference &language, FolderPicker &picker, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mainApp"));
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
        theme::apply(*application);
    applyToolkitLanguage(currentAppLocale());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    versionBannerSlot_ = new QWidget;
    versionBannerSlot_->setObjectName(QStringLiteral("versionBannerSlot"));
    auto *bannerLayout = new QVBoxLayout(versionBannerSlot_);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->setSpacing(0);
    versionBannerSlot_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    layout->addWidget(versionBannerSlot_);

    router_ = routes(inject, language, picker);
    layout->addWidget(router_, 1);

    // Queued: the switch is usually made from a control on a page, which is
    // still inside its own event when the language changes.
    connect(&TranslationProvider::instance(), &TranslationProvider::localeChanged, this,
            &MainApp::onLanguageChanged, Qt::QueuedConnection);
}

void MainApp::onLanguageChanged() {
    applyToolkitLanguage(currentAppLocale());
    // Every widget sets its texts again where it stands, so focus, scroll
    // positions and half-typed fields stay. Sent here rather than left to the
    // toolkit, which announces a change only when one of its own catalogues
    // comes or goes: none is installed for English, and none may be found at
    // all. Its own announcement, when it comes, sets the same texts again.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(this, &change);
}

} // namespace vedurix
