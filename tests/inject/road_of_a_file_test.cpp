/*
 * Drives the program from the watched folder to the backend's storage and follows one .hpr file on
 * the way. Settings and credentials are stored before startProgram(), because that is when the
 * program picks up the folder and signs in. From then on the test drops the file and moves the
 * clock, so storing, removing and uploading have to be set off by the program itself.
 */
#include "inject/inject_fixture.h"

#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

namespace vedurix::test {
namespace {

class RoadOfAFileTest : public InjectFixture {};

// A harvester drops a file into the watched folder of a program that was
// started with stored settings; nobody touches the program after that.
TEST_F(RoadOfAFileTest, ADroppedFileIsStoredRemovedAndUploadedWithinAFewTicks) {
    storeSettings({{SettingType::hprFolder, watched()}});
    storeCredentials();
    ConsoleCapture console;
    startProgram();
    ASSERT_TRUE(signedIn());

    const QByteArray content = hprContent(42);
    writeFile(watched() + QStringLiteral("/X.hpr"), content);
    ASSERT_TRUE(waitUntilSettled([&] { return !QFile::exists(watched() + QStringLiteral("/X.hpr")); }));
    idle();
    const auto ids = await(inject->database().syncedFileDao().getUnsyncedFileIds());
    ASSERT_EQ(ids.size(), 1);
    const auto stored = await(inject->database().syncedFileDao().getFileWithBytesById(ids.front()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(ZipService::decompress(*stored->fileGzipBytes, stored->fileOriginalSize), content);
    // The row still waits here: the clock has not been moved yet, and the upload comes with a
    // tick.
    EXPECT_FALSE(stored->dbSyncedAt);

    const std::string objectPath = userId + "/" + SynchronizeCubit::storageKey(*stored).toStdString();
    // Stops as soon as the object is there and gives up after three intervals.
    for (int tick = 0; tick < 3 && !backend.object("hpr", objectPath); ++tick) {
        clock.advance(Inject::uploadTickInterval);
        idle();
    }
    const auto object = backend.object("hpr", objectPath);
    ASSERT_TRUE(object) << "uploaded into the user's folder under its storage key";
    // The gzip bytes of the row are sent unchanged, so this comparison is enough; the
    // decompression above has already tied them to the content.
    EXPECT_EQ(QByteArray::fromStdString(object->bytes), *stored->fileGzipBytes);
    const auto uploaded = await(inject->database().syncedFileDao().getFileWithBytesById(ids.front()));
    EXPECT_TRUE(uploaded->dbSyncedAt);
    EXPECT_TRUE(await(inject->database().syncedFileDao().getUnsyncedFileIds()).isEmpty());

    // Neither the password nor any token reached the console.
    const QString accessToken = client.supabaseClient().currentSession()->accessToken;
    for (const QString &line : console.lines()) {
        EXPECT_FALSE(line.contains(QString::fromUtf8(password))) << line.toStdString();
        EXPECT_FALSE(line.contains(accessToken)) << line.toStdString();
    }
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
}

} // namespace
} // namespace vedurix::test
