#include "platform/known_folders.h"

#include "database/local/connection/native.h"

#include <QDir>

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

TEST(WindowsKnownFolders, DocumentsIsTheShellsPersonalFolder) {
    // The older shell call answers from the same user profile.
    wchar_t personal[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, personal)));
    const std::optional<std::filesystem::path> documents = documentsFolder();
    ASSERT_TRUE(documents);
    EXPECT_EQ(documents->wstring(), std::wstring(personal));
    EXPECT_TRUE(documents->is_absolute());
}

TEST(WindowsKnownFolders, TheDatabaseFileIsInDocumentsJoinedWithABackslash) {
    const std::optional<std::filesystem::path> documents = documentsFolder();
    ASSERT_TRUE(documents);
    const QString file = databaseFile();
    EXPECT_EQ(file, QString::fromStdWString(documents->wstring()) + QStringLiteral("\\vedurix_uploader_1.db"));
    EXPECT_FALSE(file.contains(QLatin1Char('/')));
    EXPECT_TRUE(QDir(QString::fromStdWString(documents->wstring())).exists());
}

} // namespace
} // namespace vedurix
