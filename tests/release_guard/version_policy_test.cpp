/*
 * Follows the version rules from text to verdict: a build number is read from text, the required
 * minimum from the backend, and judgeBuild compares the two. Some tests call the functions
 * directly; the VersionPolicyTest cases put rows or faults into the fixture's backend, read
 * through the code under test and look at the answer and, in two tests, at the request sent. A
 * minimum or a release that is missing or malformed has to end in no value, not in a guess.
 */
#include "../database/remote/remote_fixture.h"
#include "app_release.h"
#include "build_number.h"
#include "build_settings.h"
#include "verdict.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

using test::await;

// An empty pair of braces stands for no number. Space around the digits is allowed, inside them it
// is not. The last two cases mark the 64-bit limit: 9223372036854775807 is the largest value that
// fits, and the 20-digit one gives none instead of wrapping.
TEST(BuildNumber, ParsesTrimmedSignedDecimalsOnly) {
    const struct {
        const char *text;
        std::optional<BuildNumber> expected;
    } cases[] = {
        {"42", 42},          {"  42\t\n", 42}, {"-7", -7},        {"+9", 9},
        {"26101101", 26101101}, {"", {}},      {"   ", {}},       {"4 2", {}},
        {"42a", {}},         {"0x10", {}},     {"1.5", {}},       {"+", {}},
        {"--1", {}},         {"99999999999999999999", {}},        {"9223372036854775807", 9223372036854775807LL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseBuildNumber(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(BuildNumber, TheOverrideWinsOverTheVersionResourceWhenItIsANumber) {
    const std::optional<std::string> resource = "0.0.0+26101101";
    EXPECT_EQ(buildNumberFrom(QStringLiteral(" 42 "), resource), 42);
    EXPECT_EQ(buildNumberFrom(QStringLiteral("letters"), resource), 26101101);
    EXPECT_EQ(buildNumberFrom(QString(), resource), 26101101);
    // The number sits between the first plus and the next one, so 17 is read and extra is ignored.
    EXPECT_EQ(buildNumberFrom(QString(), std::string("1.2.3+17+extra")), 17);
    EXPECT_EQ(buildNumberFrom(QString(), std::string("1.2.3")), std::nullopt);
    EXPECT_EQ(buildNumberFrom(QString(), std::string("1.2.3+")), std::nullopt);
    EXPECT_EQ(buildNumberFrom(QString(), std::nullopt), std::nullopt);
    EXPECT_EQ(buildNumberFrom(QStringLiteral("5"), std::nullopt), 5);
}

TEST(BuildNumber, TheRunningProgramReportsItsBuild) {
    const auto expected = buildNumberFrom(QString::fromUtf8(build::buildNumberOverride), std::string(build::version));
    // A build with no number must fail here; otherwise two empty values would compare equal below.
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(await(currentBuildNumber()), expected);
}

// The minimum itself is still allowed, so 10 against 10 is ok and 9 is too old. If either side is
// missing the verdict is unknown, but the side that is known stays in the status.
TEST(Verdict, ComparesTheBuildWithTheMinimum) {
    EXPECT_EQ(judgeBuild(10, 10), (AppVersionStatus{AppVersionVerdict::ok, 10, 10}));
    EXPECT_EQ(judgeBuild(11, 10), (AppVersionStatus{AppVersionVerdict::ok, 11, 10}));
    EXPECT_EQ(judgeBuild(9, 10), (AppVersionStatus{AppVersionVerdict::tooOld, 9, 10}));
    EXPECT_EQ(judgeBuild(9, std::nullopt), (AppVersionStatus{AppVersionVerdict::unknown, 9, std::nullopt}));
    EXPECT_EQ(judgeBuild(std::nullopt, 10), (AppVersionStatus{AppVersionVerdict::unknown, std::nullopt, 10}));
}

class VersionPolicyTest : public test::RemoteFixture {
protected:
    void SetUp() override { initialize(); }
    static QJsonObject application(const char *name, QJsonValue minimum) {
        return QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("required_min_version"), minimum}};
    }
    static QJsonObject release(QJsonValue version, QJsonValue url, QJsonValue notes = QJsonValue::Null,
                               QJsonValue signature = QJsonValue::Null, const char *app = "vedurix-uploader") {
        return QJsonObject{{QStringLiteral("version"), version},
                           {QStringLiteral("download_url"), url},
                           {QStringLiteral("release_notes"), notes},
                           {QStringLiteral("signature"), signature},
                           {QStringLiteral("application"), QJsonObject{{QStringLiteral("name"), app}}}};
    }
    std::optional<BuildNumber> minimum() {
        AppVersionDao dao(connection());
        return await(dao.requiredMinimum());
    }
    std::optional<AppRelease> latest() {
        AppReleaseDao dao(connection());
        return await(dao.latest());
    }
};

TEST_F(VersionPolicyTest, RequiredMinimumSendsTheQueryAndTruncatesTheNumber) {
    // The query selects only required_min_version, so a row of other-app in the answer could not
    // be told from the right one. The name filter has to keep it out.
    backend.setRows("application", QJsonArray{application("other-app", 5),
                                              application("vedurix-uploader", 26101101.9)});
    backend.clearRequests();
    // Rounding would give 26101102.
    EXPECT_EQ(minimum(), 26101101);
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/rest/v1/application");
    EXPECT_EQ(requests[0].queryValue("select"), "required_min_version");
    EXPECT_EQ(requests[0].queryValue("name"), "eq.vedurix-uploader");
    // No limit is sent, so a duplicated application comes back as two rows and can be noticed.
    EXPECT_EQ(requests[0].query.size(), 2u);
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    EXPECT_EQ(requests[0].header("apikey"), backend.publishableKey().toStdString());
}

TEST_F(VersionPolicyTest, AnyDoubtAboutTheMinimumAnswersNone) {
    // No row, two rows, a null and a number written as text. With 3 and 4 both present, neither is
    // picked.
    const QJsonArray cases[] = {
        {},
        {application("vedurix-uploader", 3), application("vedurix-uploader", 4)},
        {application("vedurix-uploader", QJsonValue::Null)},
        {application("vedurix-uploader", QStringLiteral("5"))},
    };
    for (const QJsonArray &rows : cases) {
        backend.setRows("application", rows);
        EXPECT_EQ(minimum(), std::nullopt) << QJsonDocument(rows).toJson().toStdString();
    }
    backend.setRows("application", QJsonArray{application("vedurix-uploader", 3)});
    // The valid row stays in place, so none comes from the fault alone. The last call meets no
    // fault and reads 3, so a failure is not remembered.
    backend.failNext("/rest/v1/application", test::Fault{test::Fault::Kind::status, 503});
    EXPECT_EQ(minimum(), std::nullopt);
    backend.failNext("/rest/v1/application", test::Fault{test::Fault::Kind::drop});
    EXPECT_EQ(minimum(), std::nullopt);
    EXPECT_EQ(minimum(), 3);
}

TEST_F(VersionPolicyTest, TheStatusKeepsTheBuildWhenTheMinimumIsMissing) {
    backend.setRows("application", QJsonArray{application("vedurix-uploader", 100)});
    EXPECT_EQ(await(readAppVersionStatus(connection(), 100)), (AppVersionStatus{AppVersionVerdict::ok, 100, 100}));
    EXPECT_EQ(await(readAppVersionStatus(connection(), 99)), (AppVersionStatus{AppVersionVerdict::tooOld, 99, 100}));
    // An explicit nullopt means that the build is not known. Only leaving the argument out, as
    // further down, takes the program's own build.
    EXPECT_EQ(await(readAppVersionStatus(connection(), std::nullopt)),
              (AppVersionStatus{AppVersionVerdict::unknown, std::nullopt, 100}));
    backend.setRows("application", QJsonArray{});
    EXPECT_EQ(await(readAppVersionStatus(connection(), 99)),
              (AppVersionStatus{AppVersionVerdict::unknown, 99, std::nullopt}));
    // The program's own build, whatever it is, goes into the status.
    backend.setRows("application", QJsonArray{application("vedurix-uploader", 1)});
    const AppVersionStatus own = await(readAppVersionStatus(connection()));
    EXPECT_EQ(own.build, await(currentBuildNumber()));
    EXPECT_EQ(own.minimum, 1);
}

TEST_F(VersionPolicyTest, LatestSendsTheQueryInOrderAndReadsTheNewestRow) {
    // The newest row is neither first nor last: 40 would come first if the order were lost, 99 if
    // the application filter were.
    backend.setRows("application_release",
                    QJsonArray{release(40, QStringLiteral("installers/setup-40.exe"), QStringLiteral("old"),
                                       QStringLiteral("c2ln")),
                               release(42.7, QStringLiteral("installers/2025/setup-42.exe"),
                                       QStringLiteral("Faster uploads"), QStringLiteral("c2lnbmVk")),
                               release(99, QStringLiteral("installers/other.exe"), QJsonValue::Null,
                                       QJsonValue::Null, "other-app")});
    backend.clearRequests();
    EXPECT_EQ(latest(), (AppRelease{42, QStringLiteral("installers/2025/setup-42.exe"),
                                    QStringLiteral("Faster uploads"), QStringLiteral("c2lnbmVk")}));
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/rest/v1/application_release");
    EXPECT_EQ(requests[0].header("accept"), "application/json");
    const auto &sent = requests[0];
    // With !inner a release whose application does not match is left out; a plain embed would keep
    // the row with a null application.
    EXPECT_EQ(sent.queryValue("select"), "version,download_url,release_notes,signature,application!inner(name)");
    EXPECT_EQ(sent.queryValue("application.name"), "eq.vedurix-uploader");
    // PostgreSQL puts nulls first when sorting downwards, so without nullslast a release with no
    // version would take the only row that the limit lets through.
    EXPECT_EQ(sent.queryValue("order"), "version.desc.nullslast");
    EXPECT_EQ(sent.queryValue("limit"), "1");
    EXPECT_EQ(sent.query.size(), 4u);
}

TEST_F(VersionPolicyTest, TheNewestRowDecidesEvenWhenItIsUnusable) {
    backend.setRows("application_release",
                    QJsonArray{release(40, QStringLiteral("installers/setup-40.exe")),
                               release(41, QStringLiteral(""))});
    // 41 is the newest but has an empty address, and version 40 is not offered in its place.
    EXPECT_EQ(latest(), std::nullopt);
    backend.setRows("application_release", QJsonArray{});
    EXPECT_EQ(latest(), std::nullopt);
    // Notes of the wrong type spoil the whole row, while null notes and a null signature, as
    // below, read as empty strings.
    backend.setRows("application_release", QJsonArray{release(41, QStringLiteral("a.exe"), 5)});
    EXPECT_EQ(latest(), std::nullopt);
    backend.setRows("application_release", QJsonArray{release(41, QStringLiteral("a.exe"))});
    EXPECT_EQ(latest(), (AppRelease{41, QStringLiteral("a.exe"), QString(), QString()}));
    backend.failNext("/rest/v1/application_release", test::Fault{test::Fault::Kind::status, 401});
    EXPECT_EQ(latest(), std::nullopt);
}

TEST(AppReleaseRow, ReadsOnlyWellFormedRows) {
    const auto row = [](QJsonObject object) { return AppReleaseDao::fromRow(object); };
    EXPECT_EQ(row({{"version", 3}, {"download_url", "x/y.exe"}}), (AppRelease{3, QStringLiteral("x/y.exe"), {}, {}}));
    // Cuts towards zero: -3.9 gives -3, not -4.
    EXPECT_EQ(row({{"version", -3.9}, {"download_url", "y.exe"}})->version, -3);
    EXPECT_EQ(row({{"version", "3"}, {"download_url", "y.exe"}}), std::nullopt);
    EXPECT_EQ(row({{"version", QJsonValue::Null}, {"download_url", "y.exe"}}), std::nullopt);
    EXPECT_EQ(row({{"version", 3}, {"download_url", 4}}), std::nullopt);
    EXPECT_EQ(row({{"version", 3}}), std::nullopt);
    // 1e300 is far beyond 64 bits, and converting such a double to an integer is undefined in C++,
    // so it has to be refused before the conversion.
    EXPECT_EQ(row({{"version", 1e300}, {"download_url", "y.exe"}}), std::nullopt);
}

} // namespace
} // namespace vedurix
