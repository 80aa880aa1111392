#pragma once

#include "common/subscription.h"
#include "features/map/presentation/tile_providers.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vedurix {

class AppDatabase;
class AppSettingsCubit;
class AuthenticationBloc;
class Clock;
class FileStateCubit;
class FileSyncingList;
class MapTileCache;
class SaveCopyCubit;
class SaveFilePicker;
class SelectFolderCubit;
class SynchronizeCubit;

// The objects the home page shows and acts on; they outlive the page.
struct HomePageParts {
    FileStateCubit &files;
    SynchronizeCubit &uploads;
    AppSettingsCubit &settings;
    // Whether a folder is watched, for the choose-a-folder prompt.
    SelectFolderCubit &watchedFolder;
    SaveCopyCubit &saveCopy;
    AuthenticationBloc &authentication;
    Clock &clock;
    // An opened file's map reads the file from here.
    AppDatabase &database;
    // Asked for on the first opened map only: a page whose maps stay shut
    // makes no tile cache.
    std::function<MapTileCache &()> tileCache;
    MapTileLayer tileLayer;
};

// The page at "/": the stored files with their upload state, or what stands in
// their way (no folder chosen yet, settings still loading or unreadable).
// Everything it shows comes from the state holders; everything it does is a
// call on them.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(HomePageParts parts, QWidget *parent = nullptr);
    ~HomePage() override;

    // Where "Spara kopia…" asks for the destination; the system's dialog by default.
    void setSaveFilePicker(SaveFilePicker &picker) { picker_ = &picker; }

    // Which body shows, in the order of the body stack.
    enum class Body { files, chooseFolder, loadingSettings, settingsError };
    Body body() const;

    FileSyncingList &fileList() const { return *fileList_; }

    // The clear-history rule: with every file shown uploaded, deletes the
    // uploaded files at once; otherwise asks first. Only files of the list
    // shown are ever deleted.
    void clearHistory();

Q_SIGNALS:
    // The settings page should open above this one.
    void settingsRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    QWidget *buildAppBar();
    QWidget *buildChooseFolder();
    QWidget *buildLoading();
    QWidget *buildError();
    void showSettingsState();
    void showFileState();
    void showSaveCopyState();
    void saveCopy(qint64 fileId, const QString &fileName);

    HomePageParts parts_;
    std::unique_ptr<SaveFilePicker> systemPicker_;
    SaveFilePicker *picker_;
    QLabel *title_ = nullptr;
    QToolButton *clearHistoryButton_ = nullptr;
    QToolButton *settingsButton_ = nullptr;
    QStackedWidget *body_ = nullptr;
    FileSyncingList *fileList_ = nullptr;
    QLabel *errorText_ = nullptr;
    Subscription settingsSubscription_;
    Subscription folderSubscription_;
    Subscription filesSubscription_;
    Subscription saveCopySubscription_;
};

} // namespace vedurix
